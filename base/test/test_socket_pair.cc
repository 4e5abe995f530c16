/*
 * Opens a connected socket pair and offers helpers to make one end readable and to empty it again.
 */
#include "base/test/test_socket_pair.h"

#include <sys/socket.h>
#include <unistd.h>

#include "base/check.h"

namespace base::test {

TestSocketPair::TestSocketPair() {
  int fds[2];
  PCHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0,
                    fds) == 0);
  a_ = fds[0];
  b_ = fds[1];
}

TestSocketPair::~TestSocketPair() {
  close(a_);
  close(b_);
}

bool TestSocketPair::WriteByte(int fd) { return write(fd, "x", 1) == 1; }

void TestSocketPair::Drain(int fd) {
  char buf[64];
  // An emptied non-blocking socket ends the loop with -1, a closed peer with 0.
  while (read(fd, buf, sizeof(buf)) > 0) {
  }
}

}  // namespace base::test
