// Who is at the other end of a connected Unix socket. A path in a shared
// directory can be taken by anyone, so a client checks the user its peer
// runs as before it speaks.

#ifndef BASE_POSIX_PEER_CREDENTIALS_H_
#define BASE_POSIX_PEER_CREDENTIALS_H_

#include <sys/types.h>

#include <optional>

namespace base {

// The user the peer of |socket_fd| runs as (SO_PEERCRED); nullopt, with
// errno set, when that cannot be read.
std::optional<uid_t> PeerUid(int socket_fd);

// The process the kernel names as the peer of |socket_fd| (SO_PEERCRED):
// for an end of a socket pair, the process that made the pair, wherever
// its ends have travelled since; for a connected socket, the process on
// the other side when it connected. nullopt, with errno set, when that
// cannot be read.
std::optional<pid_t> PeerPid(int socket_fd);

// True for the users a client trusts as its peer: root and this process's
// effective user.
bool IsRootOrSelf(uid_t uid);

}  // namespace base

#endif  // BASE_POSIX_PEER_CREDENTIALS_H_
