// Builders of the DockResponse messages the dock sends: replies to a
// DockRequest, and series of messages the dock starts itself.

#ifndef IOT_SERVICES_USB_DOCK_LINK_DOCK_RESPONSE_BUILDER_H_
#define IOT_SERVICES_USB_DOCK_LINK_DOCK_RESPONSE_BUILDER_H_

#include <cstdint>
#include <string>

#include "base/time/time.h"
#include "google/protobuf/timestamp.pb.h"
#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel {

// The identity of one series of dock-initiated messages: one random GUID,
// sequence numbers from 1.
struct AsyncResponseIdSource {
  std::string id;
  uint64_t next_sequence_number = 1;
};

// A reply to |request|: its id and sequence number, |type|, prepared now.
// |type| must not be RESPONSE_TYPE_UNKNOWN.
dock_proto::DockResponse CreateDockResponse(
    const dock_proto::DockRequest& request, dock_proto::ResponseType type);

// A reply to |request| of |type| whose status_message is |status_message|.
dock_proto::DockResponse CreateDockResponseWithStatus(
    const dock_proto::DockRequest& request, dock_proto::ResponseType type,
    const std::string& status_message);

AsyncResponseIdSource CreateAsyncResponseIdSource();

// The next message of |source|'s series.
dock_proto::DockResponse CreateAsyncDockResponse(
    AsyncResponseIdSource& source, dock_proto::ResponseType type);

void TimeToTimestamp(base::Time time, google::protobuf::Timestamp* timestamp);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_DOCK_RESPONSE_BUILDER_H_
