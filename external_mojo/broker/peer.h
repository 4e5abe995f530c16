// Whom the broker charges what a connection makes it keep.
#ifndef EXTERNAL_MOJO_BROKER_PEER_H_
#define EXTERNAL_MOJO_BROKER_PEER_H_

#include <compare>
#include <cstdint>

namespace ondrel {

// A connection of the broker (see ClientConnections); ids are not reused.
using ConnectionId = uint64_t;

// Whom a connection's charges add up under: the user a socket
// connection's peer runs as (all its connections together), or, for a
// direct pipe of this process, that connection alone.
struct Peer {
  bool direct = false;
  uint64_t id = 0;  // The uid, or the direct connection's id.
  auto operator<=>(const Peer&) const = default;

  // Whether the peer may take the share of a limit that other users
  // cannot (UnprivilegedShare): a direct pipe of this process, or a socket
  // peer running as root or as the broker's own user.
  bool privileged() const;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_PEER_H_
