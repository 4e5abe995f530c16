/*
 * Holds a socket address together with a pointer to its own storage, and lays out AF_UNIX names by
 * hand.
 */
#include "net/socket/socket_address_buffer.h"

#include <sys/un.h>

#include <cstring>

namespace net {

SocketAddressBuffer::SocketAddressBuffer()
    : storage{},
      length(sizeof(storage)),
      address(reinterpret_cast<sockaddr*>(&storage)) {}

// Delegating first points |address| at this object's storage; a memberwise copy would point into
// |other|.
SocketAddressBuffer::SocketAddressBuffer(const SocketAddressBuffer& other)
    : SocketAddressBuffer() {
  *this = other;
}

SocketAddressBuffer& SocketAddressBuffer::operator=(
    const SocketAddressBuffer& other) {
  length = other.length;
  std::memcpy(&storage, &other.storage, length);
  return *this;
}

bool MakeUnixAddress(std::string_view path, bool use_abstract_namespace,
                     SocketAddressBuffer* buffer) {
  // The path and its terminating zero after the two-byte family.
  const size_t path_room = sizeof(buffer->storage) - 2;
  // With 128 bytes of storage the room is 126, so the longest path is 125.
  if (path.empty() || path.size() + 1 > path_room) return false;
  // The zeroes also provide the terminator or the leading abstract byte.
  std::memset(&buffer->storage, 0, sizeof(buffer->storage));
  auto* unix_address = reinterpret_cast<sockaddr_un*>(&buffer->storage);
  unix_address->sun_family = AF_UNIX;
  char* name = reinterpret_cast<char*>(&buffer->storage) + 2;
  if (use_abstract_namespace) ++name;
  std::memcpy(name, path.data(), path.size());
  // Two family bytes plus one zero: "/tmp/sock" gives 12.
  buffer->length = path.size() + 3;
  return true;
}

}  // namespace net
