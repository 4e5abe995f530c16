// The state of the host link as the message router announces it.

#ifndef IOT_SERVICES_USB_DOCK_LINK_PROTOCOL_CONNECTION_STATE_H_
#define IOT_SERVICES_USB_DOCK_LINK_PROTOCOL_CONNECTION_STATE_H_

namespace ondrel {

enum class ProtocolConnectionState {
  kDisconnected = 0,
  // The USB link to the tablet is up.
  kConnected = 1,
  // The tablet's dock manager listens (and has internet access).
  kListening = 2,
  kListeningAndInternet = 3,
  // The link went down (USB suspend) after one of the two above.
  kSuspendedFromListening = 4,
  kSuspendedFromListeningAndInternet = 5,
};

const char* ProtocolConnectionStateName(ProtocolConnectionState state);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_PROTOCOL_CONNECTION_STATE_H_
