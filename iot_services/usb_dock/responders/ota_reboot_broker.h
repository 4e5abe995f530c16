// OtaRebootBroker: ties the OTA updater to the reboot policy. The updater
// tells it when a package waits for its reboot; the broker asks the policy
// for one, and when the policy is about to reboot for the OTA the updater
// marks the package as handed to that reboot. A reboot that then does not
// happen takes the mark back and forgets the pending OTA, so that a later
// push or the next start applies the package.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_OTA_REBOOT_BROKER_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_OTA_REBOOT_BROKER_H_

#include "base/files/file_path.h"
#include "iot_services/usb_dock/responders/reboot_policy.h"

namespace ondrel {

class UsbDockOta;

class OtaRebootBroker {
 public:
  using RebootSource = RebootPolicy::RebootSource;

  // |policy| is not owned and outlives the broker; the broker installs its
  // hooks there (and takes them back when it goes).
  explicit OtaRebootBroker(RebootPolicy* policy);
  OtaRebootBroker(const OtaRebootBroker&) = delete;
  OtaRebootBroker& operator=(const OtaRebootBroker&) = delete;
  ~OtaRebootBroker();

  // Once, after start-up; not owned.
  void SetUsbDockOta(UsbDockOta* ota);

  // The updater's three callbacks. CancelPendingOta is false when the
  // OTA's reboot can no longer be stopped: it stays pending.
  void OnOtaReady(const base::FilePath& file, bool foreground,
                  bool perform_fdr);
  bool IsOtaPending() const;
  bool CancelPendingOta();

  // The policy's hooks: before a reboot (always lets it go ahead), and
  // when it did not happen.
  bool OnRebootRequested(RebootSource source, bool perform_fdr);
  void OnRebootFailed(RebootSource source);

 private:
  RebootPolicy* const policy_;
  UsbDockOta* ota_ = nullptr;
  bool ota_pending_ = false;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_OTA_REBOOT_BROKER_H_
