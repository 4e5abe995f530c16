// FakeRebootRequester: keeps each reboot request as text
// ("RequestReboot(18, true, false)") instead of rebooting.

#ifndef IOT_SERVICES_USB_DOCK_FAKE_REBOOT_REQUESTER_H_
#define IOT_SERVICES_USB_DOCK_FAKE_REBOOT_REQUESTER_H_

#include <string>
#include <vector>

#include "iot_services/usb_dock/reboot_requester.h"

namespace ondrel {

class FakeRebootRequester : public RebootRequester {
 public:
  void RequestReboot(RebootUtil::RebootSource source, bool foreground,
                     bool perform_fdr) override {
    requests.push_back("RequestReboot(" +
                       std::to_string(static_cast<int>(source)) + ", " +
                       (foreground ? "true" : "false") + ", " +
                       (perform_fdr ? "true" : "false") + ")");
  }

  std::vector<std::string> requests;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_FAKE_REBOOT_REQUESTER_H_
