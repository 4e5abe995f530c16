// Sends protobuf's own log records (for instance the name of a string field
// that is not valid UTF-8) to the process log instead of standard error.

#ifndef IOT_SERVICES_USB_DOCK_LINK_PROTOBUF_LOG_BRIDGE_H_
#define IOT_SERVICES_USB_DOCK_LINK_PROTOBUF_LOG_BRIDGE_H_

namespace ondrel {

// Idempotent; any thread.
void RouteProtobufLogsToLogging();

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_PROTOBUF_LOG_BRIDGE_H_
