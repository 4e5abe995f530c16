// SystemInformationResponder: answers the tablet's system information
// request (type 3) with the dock's build number and product name.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_SYSTEM_INFORMATION_RESPONDER_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_SYSTEM_INFORMATION_RESPONDER_H_

#include <cstdint>
#include <string>

#include "base/memory/weak_ptr.h"
#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel {

class MessageRouter;
class QuilloSysInfo;

class SystemInformationResponder {
 public:
  // Must be made on |router|'s sequence; nothing is owned.
  SystemInformationResponder(MessageRouter* router, QuilloSysInfo* sys_info);
  SystemInformationResponder(const SystemInformationResponder&) = delete;
  SystemInformationResponder& operator=(const SystemInformationResponder&) =
      delete;
  ~SystemInformationResponder();

  void HandleSystemInformationRequest(dock_proto::DockRequest request);

 private:
  // |router| spaces the failure lines of every responder.
  static void OnSystemInformationSent(MessageRouter* router,
                                      const std::string& id,
                                      uint64_t sequence_number, bool success);

  MessageRouter* const router_;
  QuilloSysInfo* const sys_info_;
  base::WeakPtrFactory<SystemInformationResponder> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_SYSTEM_INFORMATION_RESPONDER_H_
