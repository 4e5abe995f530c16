// Receives OTA packages through the router and the updater as fast as it
// can until it is killed, for the test that kills it at random moments.
// It prints "L <number>" just before it hands over a package's last chunk
// and "S <number>" once the package is stored, one line each.
//
//   usb_dock_ota_kill_writer <package path> <first number>
//       [--minidump-path=DIR]
//
// Device properties go to the stand-in store named in PROPERTY_STANDIN_DIR.
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/base64.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/responders/test/ota_kill_package.h"
#include "iot_services/usb_dock/responders/usb_dock_ota.h"

namespace ondrel {
namespace {

std::string Sha1Base64(const std::string& data) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
  return base::Base64Encode(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

void Print(const char* what, uint64_t number) {
  const std::string line =
      std::string(what) + " " + base::NumberToString(number) + "\n";
  if (write(STDOUT_FILENO, line.data(), line.size()) < 0) _exit(4);
}

void PrintStored(uint64_t* number, const base::FilePath&, bool, bool) {
  Print("S", *number);
}

int Run(const base::FilePath& path, uint64_t number) {
  base::SingleThreadTaskExecutor executor;
  FakeDockdConnector connector;
  FakeMetricsLogger metrics;
  MessageRouter router(&connector, &metrics);
  router.Start();
  connector.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  UsbDockOta ota(&router, path, UsbDockOta::kMaxOtaSize,
                 base::BindRepeating(&PrintStored, &number),
                 base::BindRepeating([] { return false; }),
                 base::BindRepeating([] { return true; }));
  for (uint64_t seq = 1;; ++number) {
    const std::string package = test::KillPackage(number);
    const std::string id = "ota-" + base::NumberToString(number);
    for (size_t offset = 0; offset < package.size();
         offset += test::kKillChunkSize) {
      dock_proto::DovrelDockRequest inner;
      dock_proto::OtaPush* push = inner.mutable_ota_push();
      push->set_payload(package.substr(offset, test::kKillChunkSize));
      if (offset == 0) {
        push->set_perform_fdr(test::KillPackageWantsReset(number));
        push->set_complete_sha1(Sha1Base64(package));
      }
      const bool last = offset + test::kKillChunkSize >= package.size();
      push->set_last_chunk(last);
      dock_proto::DockRequest request;
      request.set_request_id(id);
      request.set_sequence_number(seq++);
      request.mutable_vendor_request()->PackFrom(inner);
      std::string bytes;
      if (!SerializeDelimited(request, &bytes)) return 3;
      if (last) Print("L", number);
      connector.ReceiveData(bytes);
      while (connector.pending_sends() > 0) connector.CompleteOldestSend(true);
    }
  }
}

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  logging::SetMinLogLevel(logging::LOGGING_WARNING);
  const base::CommandLine::StringVector args =
      base::CommandLine::ForCurrentProcess()->GetArgs();
  uint64_t first = 0;
  if (args.size() != 2 || !base::StringToUint64(args[1], &first)) return 2;
  return ondrel::Run(base::FilePath(args[0]), first);
}
