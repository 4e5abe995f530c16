// Receiving whole routing-netlink datagrams from the kernel.

#ifndef NET_BASE_NETLINK_RECEIVE_H_
#define NET_BASE_NETLINK_RECEIVE_H_

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace net {

// Receives the next datagram sent by the kernel (sender port 0) on the
// netlink socket |fd| into |buffer|, growing it so that a datagram is never
// cut short; datagrams from any other sender are dropped. Blocks only when
// |block| is true. Returns the datagram's size, 0 at shut-down, or -1 with
// errno set (EAGAIN when nothing is queued).
ssize_t ReceiveFromKernel(int fd, bool block, std::vector<uint8_t>* buffer);

}  // namespace net

#endif  // NET_BASE_NETLINK_RECEIVE_H_
