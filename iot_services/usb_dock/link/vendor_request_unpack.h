// Unpacking the DovrelDockRequest that a DockRequest's Any carries, with an
// OTA chunk's payload (up to a megabyte) left where it lies in the Any's
// value instead of copied into the message: the router only wants the
// request's case, and the OTA updater keeps the value's bytes as they came.

#ifndef IOT_SERVICES_USB_DOCK_LINK_VENDOR_REQUEST_UNPACK_H_
#define IOT_SERVICES_USB_DOCK_LINK_VENDOR_REQUEST_UNPACK_H_

#include <cstddef>
#include <optional>

#include "google/protobuf/any.pb.h"
#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel {

// Where an OTA payload lies in the Any's value.
struct PayloadSpan {
  size_t offset = 0;
  size_t size = 0;
};

// As |any|.UnpackTo(|message|): false when |any| holds another type or
// bytes that do not parse. On success |message| is what UnpackTo gives,
// except that when |*payload| is set, message->ota_push().payload() is
// empty and the payload is that span of any.value().
bool UnpackVendorRequest(const google::protobuf::Any& any,
                         dock_proto::DovrelDockRequest* message,
                         std::optional<PayloadSpan>* payload);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_VENDOR_REQUEST_UNPACK_H_
