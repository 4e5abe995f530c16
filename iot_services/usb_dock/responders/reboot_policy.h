// RebootPolicy: decides when a requested reboot happens. A thermal reboot
// happens at once; an OTA reboot waits until the dock has been quiet (no
// docking, undocking, USB audio activity or user activity on the tablet)
// for the minimum idle time, unless it is asked for in the foreground.
// Everything is handled on the policy's own sequence.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_H_

#include "base/functional/callback.h"
#include "system/reboot/reboot_util.h"

namespace ondrel {

class RebootPolicy {
 public:
  using RebootSource = RebootUtil::RebootSource;
  // Asked just before a reboot (thermal ones excepted); false cancels it.
  using RebootHook =
      base::RepeatingCallback<bool(RebootSource source, bool perform_fdr)>;
  // Told when the hook agreed but the reboot did not happen (nor will:
  // never for a try that a newer request replaced or that was withdrawn).
  using RebootFailedCallback = base::RepeatingCallback<void(RebootSource)>;

  // Any sequence. Sources other than OTA and thermal are ignored.
  virtual void RequestReboot(RebootSource source, bool foreground,
                             bool perform_fdr) = 0;
  // On the policy's sequence: withdraws the OTA reboot asked for, whether
  // it waits for the dock to fall quiet or its marks are being taken (a
  // thermal reboot is never withdrawn). False when it is too late: the
  // reboot already went out, or a mark that cannot be withdrawn did, so
  // the reboot goes ahead.
  virtual bool CancelRebootRequest(RebootSource source) = 0;
  // On the policy's sequence, before any request.
  virtual void SetRebootHook(RebootHook hook) = 0;
  virtual void SetRebootFailedCallback(RebootFailedCallback callback) = 0;
  virtual ~RebootPolicy() = default;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_H_
