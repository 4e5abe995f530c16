// Debug-command words come from any client of the broker: whatever they
// are, the command is answered and ends with a final status.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/task/single_thread_task_executor.h"
#include "iot_services/usb_dock/audio/fake_audio_service.h"
#include "iot_services/usb_dock/docking/fake_docking_manager.h"
#include "iot_services/usb_dock/metrics_upload/e2e_metrics_test_interface.h"
#include "iot_services/usb_dock/usb_dock_cli_handler.h"

namespace {

class NoE2EMetricsTest : public ondrel::E2EMetricsTestInterface {
 public:
  void InvokeE2EMetricsTest() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  static base::SingleThreadTaskExecutor executor;
  ondrel::FakeDockingManager docking;
  ondrel::FakeAudioService audio;
  NoE2EMetricsTest e2e;
  ondrel::UsbDockCliHandler handler(&docking, &e2e, &audio);

  // Words are separated by NUL bytes.
  const std::vector<std::string> words = base::SplitString(
      std::string(reinterpret_cast<const char*>(data), size),
      std::string(1, '\0'), base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  auto reply = base::MakeRefCounted<ondrel::ResponderWrapper>();
  handler.HandleCommand(words, reply);

  int32_t status = ondrel::ResponderWrapper::kMoreOutput;
  reply->OnReadRequest(base::BindOnce(
      [](int32_t* status, const std::string&, int32_t read_status) {
        *status = read_status;
      },
      &status));
  if (status != ondrel::ResponderWrapper::kFinished &&
      status != ondrel::ResponderWrapper::kFailed) {
    __builtin_trap();  // A command left unanswered.
  }
  return 0;
}
