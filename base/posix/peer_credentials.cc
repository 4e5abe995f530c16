#include "base/posix/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace base {

std::optional<uid_t> PeerUid(int socket_fd) {
  ucred peer = {};
  socklen_t size = sizeof(peer);
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return std::nullopt;
  return peer.uid;
}

bool IsRootOrSelf(uid_t uid) {
  return uid == 0 || uid == geteuid();
}

}  // namespace base
