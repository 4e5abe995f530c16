// Test support: writes to a stream socket with descriptors beside the
// bytes, as a peer sends pipe ends (SCM_RIGHTS).
#ifndef MOJO_TEST_DESCRIPTOR_WRITES_H_
#define MOJO_TEST_DESCRIPTOR_WRITES_H_

#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace mojo::test {

// Writes |size| bytes to |fd| with |copies| copies of |descriptor| beside
// the first; returns what sendmsg returns.
inline ssize_t SendWithDescriptors(int fd, const void* data, size_t size,
                                   int descriptor, size_t copies,
                                   int flags = 0) {
  iovec iov = {const_cast<void*>(data), size};
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  std::vector<char> control;
  if (copies > 0) {
    control.resize(CMSG_SPACE(sizeof(int) * copies));
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * copies);
    for (size_t i = 0; i < copies; ++i)
      memcpy(CMSG_DATA(cmsg) + i * sizeof(int), &descriptor, sizeof(int));
  }
  return sendmsg(fd, &msg, flags);
}

}  // namespace mojo::test

#endif  // MOJO_TEST_DESCRIPTOR_WRITES_H_
