#include "base/posix/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace base {

namespace {

std::optional<ucred> PeerCredentials(int socket_fd) {
  ucred peer = {};
  socklen_t size = sizeof(peer);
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

}  // namespace base
