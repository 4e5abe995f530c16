// Kinds of network log events and sources, and event phases.

#ifndef NET_LOG_NET_LOG_EVENT_TYPE_H_
#define NET_LOG_NET_LOG_EVENT_TYPE_H_

#include <cstdint>

namespace net {

enum class NetLogEventType : uint32_t {
  SOCKET_ALIVE = 34,         // The life of a TCP socket.
  TCP_CONNECT = 35,          // All attempts of one connect.
  TCP_CONNECT_ATTEMPT = 36,  // One endpoint.
  TCP_ACCEPT = 37,
  SOCKET_BYTES_SENT = 62,
  SOCKET_BYTES_RECEIVED = 64,
  SOCKET_READ_ERROR = 66,
  SOCKET_WRITE_ERROR = 67,
};

enum class NetLogSourceType : uint32_t {
  NONE = 0,
  SOCKET = 8,
};

enum class NetLogEventPhase : uint32_t {
  NONE = 0,
  BEGIN = 1,
  END = 2,
};

// What an observer wants to see; each mode includes the one before.
enum class NetLogCaptureMode : uint32_t {
  kDefault = 0,
  kIncludeSensitive = 1,
  kEverything = 2,  // Also the bytes that sockets transfer.
};

inline constexpr uint32_t kNetLogCaptureModeCount = 3;

}  // namespace net

#endif  // NET_LOG_NET_LOG_EVENT_TYPE_H_
