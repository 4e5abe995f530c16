// The broker's clients, one per connection: a socket connection accepted
// from another process, or a direct pipe of this one. Every client pipe
// (the root the connection came with, its clones and theirs, service-
// manager pipes) is charged to the connection it came through, so that a
// client that makes pipes for free (Clone, service-manager pipes, a pair
// whose two ends it sends back) is bounded as a whole, and what came
// through a connection goes when the connection goes. The connections of
// one peer user are bounded together too, and those of unprivileged users
// (see Peer::privileged) all together. Bookkeeping only: the broker
// closes the pipes.
#ifndef EXTERNAL_MOJO_BROKER_CLIENT_CONNECTIONS_H_
#define EXTERNAL_MOJO_BROKER_CLIENT_CONNECTIONS_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "external_mojo/broker/pending_binds.h"

namespace ondrel {

class ClientConnections {
 public:
  struct Limits {
    // Socket connections, per peer user and in all.
    size_t connections_per_user;
    size_t connections;
    // Client pipes, the roots included: per connection, per peer user and,
    // over the socket, in all.
    size_t pipes_per_connection;
    size_t pipes_per_user;
    size_t pipes;
    // Of all socket connections and their pipes, what unprivileged users
    // (see Peer::privileged) hold together at most.
    size_t unprivileged_connections;
    size_t unprivileged_pipes;
  };
  enum class Refusal {
    kNone,
    kUserConnections,
    kConnections,
    kUnprivilegedConnections,
    kConnectionPipes,
    kUserPipes,
    kPipes,
    kUnprivilegedPipes,
  };

  explicit ClientConnections(const Limits& limits);
  ClientConnections(const ClientConnections&) = delete;
  ClientConnections& operator=(const ClientConnections&) = delete;
  ~ClientConnections();

  // Whether a socket connection from a peer running as |uid| may be
  // accepted now.
  Refusal CheckNewConnection(uid_t uid) const;
  // A connection accepted over the socket: it ends when its root pipe
  // closes or its peer process exits (the broker watches that), and
  // everything that came through it goes then.
  ConnectionId OpenAccepted(uid_t uid, const BindClient& root);
  // A direct pipe of this process: not counted against the socket's
  // limits, and it ends when its last pipe closes (a clone may outlive
  // the pipe it was made from).
  ConnectionId OpenDirect(const BindClient& root);

  // Whether |connection| may take one more pipe.
  Refusal CheckNewPipe(ConnectionId connection) const;
  void AddPipe(ConnectionId connection, const BindClient& pipe);

  std::optional<ConnectionId> Find(const BindClient& pipe) const;
  // Whom |connection|'s charges add up under; a connection not (or no
  // longer) known is a direct one of its own.
  Peer PeerOf(ConnectionId connection) const;
  // Forgets a pipe that closed. Returns its connection when that ends
  // with it; the connection's other pipes are still recorded (PipesOf)
  // until End.
  std::optional<ConnectionId> RemovePipe(const BindClient& pipe);
  // Forgets |connection| and the pipes still charged to it.
  void End(ConnectionId connection);

  std::vector<BindClient> PipesOf(ConnectionId connection) const;
  std::vector<ConnectionId> All() const;
  size_t connection_count() const { return connections_.size(); }
  size_t pipe_count() const { return pipe_owner_.size(); }

 private:
  struct Connection {
    std::optional<uid_t> uid;  // Empty for a direct pipe.
    BindClient root;
    std::set<BindClient> pipes;
  };

  // What the socket connections whose peer |counted| takes hold together.
  struct Held {
    size_t connections = 0;
    size_t pipes = 0;
  };
  template <typename Predicate>
  Held HeldBy(Predicate counted) const;
  // Why the socket peer |peer| may not take one more pipe (with
  // |connection|: one more connection, its root pipe), or kNone.
  Refusal CheckSocketPeer(const Peer& peer, bool connection) const;
  ConnectionId Open(std::optional<uid_t> uid, const BindClient& root);

  const Limits limits_;
  std::map<ConnectionId, Connection> connections_;
  std::map<BindClient, ConnectionId> pipe_owner_;
  ConnectionId next_id_ = 1;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_CLIENT_CONNECTIONS_H_
