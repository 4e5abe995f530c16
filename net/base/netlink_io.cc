/*
 * Sends requests to the kernel over a netlink socket and receives its replies. Receiving takes two
 * steps: a peek learns the datagram's size, then a second read removes it from the queue into a
 * large enough buffer.
 */
#include "net/base/netlink_io.h"

#include <errno.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace net {
namespace {

ssize_t ReceiveWithRetry(int fd, void* data, size_t size, int flags,
                         sockaddr_nl* peer) {
  ssize_t result;
  do {
    // Reset on each attempt, since recvfrom overwrites it.
    socklen_t peer_length = sizeof(*peer);
    result = recvfrom(fd, data, size, flags, reinterpret_cast<sockaddr*>(peer),
                      &peer_length);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

bool SendToKernel(int fd, const void* data, size_t size) {
  // A zero port id addresses the kernel.
  sockaddr_nl kernel = {};
  kernel.nl_family = AF_NETLINK;
  return HANDLE_EINTR(sendto(fd, data, size, 0,
                             reinterpret_cast<sockaddr*>(&kernel),
                             sizeof(kernel))) >= 0;
}

ssize_t ReceiveFromKernel(int fd, bool block, std::vector<uint8_t>* buffer) {
  int wait_flag = block ? 0 : MSG_DONTWAIT;
  while (true) {
    sockaddr_nl peer = {};
    // With MSG_TRUNC the kernel reports the datagram's full size, so the
    // buffer can be made large enough before the datagram is taken.
    uint8_t probe;
    ssize_t size = ReceiveWithRetry(fd, &probe, 1,
                                    wait_flag | MSG_PEEK | MSG_TRUNC, &peer);
    if (size <= 0) return size;
    // The buffer never shrinks, so callers must go by the returned size, not the buffer's.
    if (buffer->size() < static_cast<size_t>(size)) buffer->resize(size);
    // The peeked datagram is already queued, so this read need not wait.
    size = ReceiveWithRetry(fd, buffer->data(), buffer->size(), MSG_DONTWAIT,
                            &peer);
    if (size <= 0) return size;
    if (peer.nl_pid == 0) return size;
    VLOG(1) << "Dropping netlink message from port " << peer.nl_pid;
  }
}

}  // namespace net
