// What the dock's components ask of the reboot policy: a reboot for a
// reason (the reboot library's source), in the foreground or when the dock
// is idle, optionally with a factory reset.

#ifndef IOT_SERVICES_USB_DOCK_REBOOT_REQUESTER_H_
#define IOT_SERVICES_USB_DOCK_REBOOT_REQUESTER_H_

#include "system/reboot/reboot_util.h"

namespace ondrel {

class RebootRequester {
 public:
  // Any sequence; handled on the policy's own.
  virtual void RequestReboot(RebootUtil::RebootSource source, bool foreground,
                             bool perform_fdr) = 0;
  virtual ~RebootRequester() = default;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_REBOOT_REQUESTER_H_
