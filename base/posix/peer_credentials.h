// Who is at the other end of a connected Unix socket. A path in a shared
// directory can be taken by anyone, so a client checks the user its peer
// runs as before it speaks.

#ifndef BASE_POSIX_PEER_CREDENTIALS_H_
#define BASE_POSIX_PEER_CREDENTIALS_H_

#include <sys/types.h>

#include <optional>

#include "base/files/scoped_file.h"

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

// A pidfd of the process that connected |socket_fd| (for a socketpair,
// the one that made it): readable once that process has exited, so that a
// server can drop what the process left, whatever it handed on. Taken
// with SO_PEERPIDFD where the kernel has it, which names that very
// process; elsewhere from SO_PEERCRED's pid with pidfd_open, which could
// name another process that took the pid after the peer exited: the peer
// is then taken as gone when the socket shows it hung up. An invalid
// handle with errno set when there is none: ESRCH when the peer has gone,
// ENOSYS when the kernel has no pidfds.
ScopedFD PeerProcess(int socket_fd);

// PeerProcess's way on a kernel without SO_PEERPIDFD (before 6.5):
// SO_PEERCRED's pid with pidfd_open, the peer taken as gone (ESRCH) when
// the socket shows it hung up. Declared for its tests.
ScopedFD PeerProcessFromPid(int socket_fd);

}  // namespace base

#endif  // BASE_POSIX_PEER_CREDENTIALS_H_
