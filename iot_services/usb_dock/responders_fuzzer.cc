// The tablet's bytes through the router to the configuration, system
// information, time and OTA responders: any input is answered or refused
// without harm. Files go to a scratch directory; the clock is never set.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "components/prefs/pref_service_factory.h"
#include "crash/linux/dump_directory.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/fake_dockd_connector.h"
#include "iot_services/usb_dock/message_router.h"
#include "iot_services/usb_dock/system_information_responder.h"
#include "iot_services/usb_dock/system_time_setter.h"
#include "iot_services/usb_dock/usb_dock_config.h"
#include "iot_services/usb_dock/usb_dock_ota.h"
#include "platform/properties/property_store.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"

namespace ondrel {
namespace {

// The scratch directory, removed when the process ends.
base::FilePath* g_scratch = nullptr;

// atexit() takes a function without arguments, which is why the path is kept in a global.
void RemoveScratch() { base::DeletePathRecursively(*g_scratch); }

// Returns 0, as settimeofday() does on success, so that the time responder carries on past the
// call while the clock and time zone of the machine stay untouched.
class NoClock : public SystemTimeSetter::Delegate {
 public:
  int SetTimeOfDay(const timeval*, const struct timezone*) override {
    return 0;
  }
  void ResetTimezone() override {}
};

// The router takes the addresses of the connector and the metrics logger, so both are declared
// before it. The responders are created in the constructor body because most of them need paths
// inside the scratch directory.
struct Dock {
  Dock() {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    // A writable array, because mkdtemp() replaces the X characters in place.
    char scratch_template[] = "/tmp/responders_fuzzer.XXXXXX";
    const base::FilePath scratch(mkdtemp(scratch_template));
    g_scratch = new base::FilePath(scratch);
    atexit(&RemoveScratch);
    setenv(property_standin::kStoreDirVariable,
           scratch.Append("properties").value().c_str(), 1);
    // The OTA responder empties the dump directory after storing a package, so the switch has to
    // point into the scratch directory.
    const std::string dump_switch = "--" + std::string(kMinidumpPathSwitch) +
                                    "=" + scratch.Append("minidumps").value();
    const char* argv[] = {"responders_fuzzer", dump_switch.c_str()};
    base::CommandLine::Init(2, argv);
    router.Start();
    connector.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
    pref_factory.SetUserPrefsFile(scratch.Append(".yarnet.conf"),
                                  executor.task_runner());
    config = std::make_unique<UsbDockConfig>(&router, properties.get(),
                                             &pref_factory);
    information =
        std::make_unique<SystemInformationResponder>(&router, &sys_info);
    time = std::make_unique<SystemTimeSetter>(
        &router, scratch.Append("localtime"), scratch.Append("localtime2"),
        base::FilePath("/usr/share/zoneinfo/"), std::make_unique<NoClock>());
    // A package is never reported as pending, so one stored by an earlier input does not make the
    // responder refuse later pushes.
    ota = std::make_unique<UsbDockOta>(
        &router, scratch.Append("ota.zip"), 1024 * 1024, base::DoNothing(),
        base::BindRepeating([] { return false; }), base::DoNothing());
  }

  base::SingleThreadTaskExecutor executor;
  FakeDockdConnector connector;
  FakeMetricsLogger metrics;
  MessageRouter router{&connector, &metrics};
  std::unique_ptr<SystemProperties> properties = CreateSystemProperties();
  PrefServiceFactory pref_factory;
  FakeQuilloSysInfo sys_info;
  std::unique_ptr<UsbDockConfig> config;
  std::unique_ptr<SystemInformationResponder> information;
  std::unique_ptr<SystemTimeSetter> time;
  std::unique_ptr<UsbDockOta> ota;
};

}  // namespace
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One set of responders serves all inputs of the process, which saves the setup per input. State
  // such as a half finished transfer carries over from one input to the next.
  static ondrel::Dock* dock = new ondrel::Dock();
  dock->connector.ReceiveData(
      std::string(reinterpret_cast<const char*>(data), size));
  base::RunLoop().RunUntilIdle();
  // Sends are completed one at a time and the count is read again each round, so a send started by
  // completing another is finished as well before the next input.
  while (dock->connector.pending_sends() > 0) {
    dock->connector.CompleteOldestSend(true);
  }
  return 0;
}
