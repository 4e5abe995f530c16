#include "external_mojo/broker/client_connections.h"

#include "base/check.h"

namespace ondrel {

ClientConnections::ClientConnections(const Limits& limits) : limits_(limits) {}

ClientConnections::~ClientConnections() = default;

ClientConnections::Refusal ClientConnections::CheckNewConnection(
    uid_t uid) const {
  if (ConnectionsOf(uid) >= limits_.connections_per_user)
    return Refusal::kUserConnections;
  size_t socket_connections = 0;
  for (const auto& [id, connection] : connections_)
    socket_connections += connection.uid.has_value();
  if (socket_connections >= limits_.connections) return Refusal::kConnections;
  // Its root is a pipe too.
  if (PipesOfUser(uid) >= limits_.pipes_per_user) return Refusal::kUserPipes;
  if (SocketPipes() >= limits_.pipes) return Refusal::kPipes;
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
  const ConnectionId id = next_id_++;
  connections_[id] = Connection{uid, root, {root}};
  pipe_owner_[root] = id;
  return id;
}

ClientConnections::Refusal ClientConnections::CheckNewPipe(
    ConnectionId id) const {
  auto connection = connections_.find(id);
  CHECK(connection != connections_.end());
  if (connection->second.pipes.size() >= limits_.pipes_per_connection)
    return Refusal::kConnectionPipes;
  const std::optional<uid_t>& uid = connection->second.uid;
  if (!uid) return Refusal::kNone;  // This process's own.
  if (PipesOfUser(*uid) >= limits_.pipes_per_user) return Refusal::kUserPipes;
  if (SocketPipes() >= limits_.pipes) return Refusal::kPipes;
  return Refusal::kNone;
}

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
  const bool accepted_root = connection.uid && pipe == connection.root;
  if (accepted_root || connection.pipes.empty()) return id;
  return std::nullopt;
}

void ClientConnections::End(ConnectionId id) {
  auto connection = connections_.find(id);
  if (connection == connections_.end()) return;
  for (const BindClient& pipe : connection->second.pipes)
    pipe_owner_.erase(pipe);
  connections_.erase(connection);
}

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

size_t ClientConnections::ConnectionsOf(uid_t uid) const {
  size_t count = 0;
  for (const auto& [id, connection] : connections_)
    count += connection.uid == uid;
  return count;
}

size_t ClientConnections::PipesOfUser(uid_t uid) const {
  size_t count = 0;
  for (const auto& [id, connection] : connections_) {
    if (connection.uid == uid) count += connection.pipes.size();
  }
  return count;
}

size_t ClientConnections::SocketPipes() const {
  size_t count = 0;
  for (const auto& [id, connection] : connections_) {
    if (connection.uid) count += connection.pipes.size();
  }
  return count;
}

}  // namespace ondrel
