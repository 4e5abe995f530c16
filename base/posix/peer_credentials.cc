/*
 * Asks the kernel who is at the other end of a connected Unix socket. The answer is a uid, a pid,
 * or a pidfd, which keeps meaning the same process even if its pid is reused. The pidfd comes from
 * the socket itself where the kernel offers that, and otherwise from the pid.
 */
#include "base/posix/peer_credentials.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; the same number on every architecture.
#endif

namespace base {

namespace {

std::optional<ucred> PeerCredentials(int socket_fd) {
  ucred peer = {};
  socklen_t size = sizeof(peer);
  // These were recorded when the connection was made, so later changes of the peer's ids do not
  // show.
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return std::nullopt;
  return peer;
}

}  // namespace

std::optional<uid_t> PeerUid(int socket_fd) {
  std::optional<ucred> peer = PeerCredentials(socket_fd);
  if (!peer) return std::nullopt;
  return peer->uid;
}

std::optional<pid_t> PeerPid(int socket_fd) {
  std::optional<ucred> peer = PeerCredentials(socket_fd);
  if (!peer) return std::nullopt;
  return peer->pid;
}

bool IsRootOrSelf(uid_t uid) {
  return uid == 0 || uid == geteuid();
}

ScopedFD PeerProcess(int socket_fd) {
  int pidfd = -1;
  socklen_t size = sizeof(pidfd);
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) == 0)
    return ScopedFD(pidfd);
  // Only an unknown option leads to the pid route.
  if (errno != ENOPROTOOPT)
    return ScopedFD();  // ESRCH: the peer has gone.
  return PeerProcessFromPid(socket_fd);
}

ScopedFD PeerProcessFromPid(int socket_fd) {
  const std::optional<pid_t> pid = PeerPid(socket_fd);
  if (!pid)
    return ScopedFD();
  ScopedFD process(static_cast<int>(syscall(SYS_pidfd_open, *pid, 0)));
  if (!process.is_valid())
    return ScopedFD();
  // Checked after the pidfd is taken: a peer still connected now held its
  // pid then.
  pollfd state = {socket_fd, POLLRDHUP, 0};
  // The zero timeout samples the present state without waiting.
  if (poll(&state, 1, 0) == 1 && (state.revents & (POLLRDHUP | POLLHUP))) {
    errno = ESRCH;
    return ScopedFD();
  }
  return process;
}

}  // namespace base
