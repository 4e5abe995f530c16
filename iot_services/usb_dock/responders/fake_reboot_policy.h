// FakeRebootPolicy: keeps each request as text ("RequestReboot(18, true,
// false)", "CancelRebootRequest(4)") instead of rebooting.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_FAKE_REBOOT_POLICY_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_FAKE_REBOOT_POLICY_H_

#include <string>
#include <utility>
#include <vector>

#include "iot_services/usb_dock/responders/reboot_policy.h"

namespace ondrel {

// Stands in for the real policy by recording what it is asked and storing the callbacks it is
// given. It never runs |hook| or |failed| itself: a test runs them to play the policy's part, and
// sees them empty again once the broker that set them is destroyed.
class FakeRebootPolicy : public RebootPolicy {
 public:
  void RequestReboot(RebootSource source, bool foreground,
                     bool perform_fdr) override {
    // The source is written as its enum number, so an OTA request in the foreground without a
    // reset reads "RequestReboot(4, true, false)".
    requests.push_back("RequestReboot(" +
                       std::to_string(static_cast<int>(source)) + ", " +
                       (foreground ? "true" : "false") + ", " +
                       (perform_fdr ? "true" : "false") + ")");
  }
  bool CancelRebootRequest(RebootSource source) override {
    // Recorded even when |cancel_result| is false.
    requests.push_back("CancelRebootRequest(" +
                       std::to_string(static_cast<int>(source)) + ")");
    return cancel_result;
  }
  void SetRebootHook(RebootHook new_hook) override {
    hook = std::move(new_hook);
  }
  void SetRebootFailedCallback(RebootFailedCallback callback) override {
    failed = std::move(callback);
  }

  std::vector<std::string> requests;
  // What CancelRebootRequest answers.
  bool cancel_result = true;
  RebootHook hook;
  RebootFailedCallback failed;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_FAKE_REBOOT_POLICY_H_
