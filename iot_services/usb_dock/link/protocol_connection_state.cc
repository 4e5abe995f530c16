/*
 * Maps each connection state to a string literal, so the result needs no freeing and stays valid
 * for the life of the process.
 */
#include "iot_services/usb_dock/link/protocol_connection_state.h"

namespace ondrel {

const char* ProtocolConnectionStateName(ProtocolConnectionState state) {
  switch (state) {
    case ProtocolConnectionState::kDisconnected:
      return "ProtocolConnectionState::Disconnected";
    case ProtocolConnectionState::kConnected:
      return "ProtocolConnectionState::Connected";
    case ProtocolConnectionState::kListening:
      return "ProtocolConnectionState::Listening";
    case ProtocolConnectionState::kListeningAndInternet:
      return "ProtocolConnectionState::ListeningAndInternet";
    case ProtocolConnectionState::kSuspendedFromListening:
      return "ProtocolConnectionState::SuspendedFromListening";
    case ProtocolConnectionState::kSuspendedFromListeningAndInternet:
      return "ProtocolConnectionState::SuspendedFromListeningAndInternet";
  }
  // Reached only by a number cast to the enum that matches no enumerator, such as 6.
  return "ProtocolConnectionState::Unknown";
}

}  // namespace ondrel
