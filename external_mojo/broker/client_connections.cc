/*
 * Keeps two maps in step: each connection with its set of pipes, and each pipe back to its
 * connection. The checks only read and reserve nothing, so a caller asks first and then opens or
 * adds, with no other change in between. When a pipe closes, RemovePipe may name a connection that
 * is over; its remaining pipes can then be read with PipesOf before End drops the records.
 */
#include "external_mojo/broker/client_connections.h"

#include "base/check.h"

namespace ondrel {

ClientConnections::ClientConnections(const Limits& limits) : limits_(limits) {}

ClientConnections::~ClientConnections() = default;

ClientConnections::Refusal ClientConnections::CheckNewConnection(
    uid_t uid) const {
  return CheckSocketPeer({false, uid}, /*connection=*/true);
}

// Adds up afresh on each call instead of keeping running totals, so closing a pipe needs no
// counter update; the cost grows with the number of connections. Direct connections have no uid
// and are skipped.
template <typename Predicate>
ClientConnections::Held ClientConnections::HeldBy(Predicate counted) const {
  Held held;
  for (const auto& [id, connection] : connections_) {
    if (!connection.uid || !counted(Peer{false, *connection.uid})) continue;
    ++held.connections;
    held.pipes += connection.pipes.size();
  }
  return held;
}

// Compares what is held before the addition, hence >=: with pipes_per_user at 10, a user holding 6
// and 4 pipes on two connections is refused an eleventh on either. The user's own limit is tested
// before the shared ones, so it is the reason reported when several are reached.
ClientConnections::Refusal ClientConnections::CheckSocketPeer(
    const Peer& peer,
    bool connection) const {
  const Held user = HeldBy([&peer](const Peer& each) { return each == peer; });
  const Held socket = HeldBy([](const Peer&) { return true; });
  // Nothing counted for a privileged peer: it may use the whole limits.
  const Held unprivileged =
      peer.privileged()
          ? Held{}
          : HeldBy([](const Peer& each) { return !each.privileged(); });
  if (connection) {
    if (user.connections >= limits_.connections_per_user)
      return Refusal::kUserConnections;
    if (socket.connections >= limits_.connections) return Refusal::kConnections;
    if (unprivileged.connections >= limits_.unprivileged_connections)
      return Refusal::kUnprivilegedConnections;
  }
  // A connection's root is a pipe too.
  if (user.pipes >= limits_.pipes_per_user) return Refusal::kUserPipes;
  if (socket.pipes >= limits_.pipes) return Refusal::kPipes;
  if (unprivileged.pipes >= limits_.unprivileged_pipes)
    return Refusal::kUnprivilegedPipes;
  return Refusal::kNone;
}

ConnectionId ClientConnections::OpenAccepted(uid_t uid,
                                             const BindClient& root) {
  return Open(uid, root);
}

ConnectionId ClientConnections::OpenDirect(const BindClient& root) {
  return Open(std::nullopt, root);
}

ConnectionId ClientConnections::Open(std::optional<uid_t> uid,
                                     const BindClient& root) {
  // Ids count up and are not reused, so a late call with an ended id cannot reach a newer
  // connection.
  const ConnectionId id = next_id_++;
  connections_[id] = Connection{uid, root, {root}};
  pipe_owner_[root] = id;
  return id;
}

ClientConnections::Refusal ClientConnections::CheckNewPipe(
    ConnectionId id) const {
  auto connection = connections_.find(id);
  CHECK(connection != connections_.end());
  // Tested before the uid, so this limit binds direct connections as well.
  if (connection->second.pipes.size() >= limits_.pipes_per_connection)
    return Refusal::kConnectionPipes;
  const std::optional<uid_t>& uid = connection->second.uid;
  if (!uid) return Refusal::kNone;  // This process's own.
  return CheckSocketPeer({false, *uid}, /*connection=*/false);
}

// Checks no limit itself; an unknown id is fatal.
void ClientConnections::AddPipe(ConnectionId id, const BindClient& pipe) {
  auto connection = connections_.find(id);
  CHECK(connection != connections_.end());
  connection->second.pipes.insert(pipe);
  pipe_owner_[pipe] = id;
}

std::optional<ConnectionId> ClientConnections::Find(
    const BindClient& pipe) const {
  auto owner = pipe_owner_.find(pipe);
  if (owner == pipe_owner_.end()) return std::nullopt;
  return owner->second;
}

Peer ClientConnections::PeerOf(ConnectionId id) const {
  auto connection = connections_.find(id);
  if (connection == connections_.end() || !connection->second.uid)
    return {true, id};
  return {false, *connection->second.uid};
}

std::optional<ConnectionId> ClientConnections::RemovePipe(
    const BindClient& pipe) {
  auto owner = pipe_owner_.find(pipe);
  if (owner == pipe_owner_.end()) return std::nullopt;
  const ConnectionId id = owner->second;
  pipe_owner_.erase(owner);
  Connection& connection = connections_.at(id);
  connection.pipes.erase(pipe);
  // With an accepted root R and clone A, closing R returns the id while A is still recorded. On a
  // direct connection, closing R returns nothing and closing A then returns the id.
  const bool accepted_root = connection.uid && pipe == connection.root;
  if (accepted_root || connection.pipes.empty()) return id;
  return std::nullopt;
}

void ClientConnections::End(ConnectionId id) {
  auto connection = connections_.find(id);
  if (connection == connections_.end()) return;
  // The reverse entries go first, while the set that lists them still exists.
  for (const BindClient& pipe : connection->second.pipes)
    pipe_owner_.erase(pipe);
  connections_.erase(connection);
}

// Returns a copy, which stays valid through RemovePipe and End.
std::vector<BindClient> ClientConnections::PipesOf(ConnectionId id) const {
  auto connection = connections_.find(id);
  if (connection == connections_.end()) return {};
  return {connection->second.pipes.begin(), connection->second.pipes.end()};
}

std::vector<ConnectionId> ClientConnections::All() const {
  std::vector<ConnectionId> ids;
  for (const auto& [id, connection] : connections_) ids.push_back(id);
  return ids;
}

}  // namespace ondrel
