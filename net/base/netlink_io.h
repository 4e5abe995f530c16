// Sending requests to the kernel over netlink and receiving whole replies.

#ifndef NET_BASE_NETLINK_IO_H_
#define NET_BASE_NETLINK_IO_H_

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace net {

// Sends |size| bytes at |data| to the kernel on the netlink socket |fd|,
// repeating an interrupted send. False with errno set on failure.
bool SendToKernel(int fd, const void* data, size_t size);

// Receives the next datagram sent by the kernel (sender port 0) on the
// netlink socket |fd| into |buffer|, growing it so that a datagram is never
// cut short; datagrams from any other sender are dropped. Blocks only when
// |block| is true. Returns the datagram's size, 0 at shut-down, or -1 with
// errno set (EAGAIN when nothing is queued).
ssize_t ReceiveFromKernel(int fd, bool block, std::vector<uint8_t>* buffer);

}  // namespace net

#endif  // NET_BASE_NETLINK_IO_H_
