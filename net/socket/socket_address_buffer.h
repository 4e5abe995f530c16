// Storage for a kernel socket address of any family, and the filling of a
// local (AF_UNIX) socket address.

#ifndef NET_SOCKET_SOCKET_ADDRESS_BUFFER_H_
#define NET_SOCKET_SOCKET_ADDRESS_BUFFER_H_

#include <sys/socket.h>

#include <string_view>

namespace net {

struct SocketAddressBuffer {
  SocketAddressBuffer();
  SocketAddressBuffer(const SocketAddressBuffer& other);
  SocketAddressBuffer& operator=(const SocketAddressBuffer& other);

  sockaddr_storage storage;
  socklen_t length;  // Bytes in use; the whole storage (128) when empty.
  sockaddr* const address;
};

// Fills |buffer| with the AF_UNIX address of |path|, in the abstract
// namespace when asked (a zero byte before the name). False for an empty
// path or one that does not fit with its terminating zero.
bool MakeUnixAddress(std::string_view path, bool use_abstract_namespace,
                     SocketAddressBuffer* buffer);

}  // namespace net

#endif  // NET_SOCKET_SOCKET_ADDRESS_BUFFER_H_
