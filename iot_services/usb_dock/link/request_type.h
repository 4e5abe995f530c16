// RequestType: the number under which a handler registers with the message
// router, derived from the case of a DockRequest and, for a vendor request,
// from the case of the DovrelDockRequest packed in it.

#ifndef IOT_SERVICES_USB_DOCK_LINK_REQUEST_TYPE_H_
#define IOT_SERVICES_USB_DOCK_LINK_REQUEST_TYPE_H_

namespace ondrel {

using RequestType = int;

// 0 for a case not listed; 2 (vendor_request) until the vendor request is
// unpacked.
RequestType RequestTypeFromDockRequest(int request_case);
RequestType RequestTypeFromDovrelDockRequest(int request_case);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_REQUEST_TYPE_H_
