/*
 * Routes binds from client pipes to the services that clients register by name, and keeps what a
 * client leaves here within limits. A bind goes straight to a registered service or waits in
 * pending_requests_ until AddService hands it over. Pipes, binds, registrations and unread replies
 * are charged to the connection they came through and to that connection's peer. EndConnection
 * takes a whole connection apart again, whether its process exited, its pipe closed or its replies
 * piled up. The registered, standby and unsent-bind records share the service name as their key,
 * so a service's loss has to pass through ServiceDisconnected to keep them in step.
 */
#include "external_mojo/broker/connector_impl.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/trace_event/trace_event.h"

namespace ondrel {
namespace {

using Broker = ExternalMojoBroker;

// The limit counts bytes and is inclusive: a name of exactly kMaxNameLength fits, and so does an
// empty one.
bool NameFits(const std::string& name) {
  return name.size() <= ExternalMojoBroker::kMaxNameLength;
}

// Words a refusal for LogRefusedBind. The numbers come from the same PeerShare expressions that
// the constructor gives pending_requests_, so a changed limit shows in the log by itself. |peer|
// is used for the two per-peer reasons alone.
std::string WaitingRefusalReason(PendingBinds::Refusal refusal,
                                 const std::string& peer) {
  switch (refusal) {
    case PendingBinds::Refusal::kServiceFull:
      return "too many binds wait for that service";
    case PendingBinds::Refusal::kAllFull:
      return "too many binds wait for services";
    case PendingBinds::Refusal::kUnprivilegedServiceFull:
      return "too many binds of unprivileged users wait for that service";
    case PendingBinds::Refusal::kUnprivilegedFull:
      return "too many binds of unprivileged users wait for services";
    case PendingBinds::Refusal::kPeerServiceFull:
      return peer + " has " +
             std::to_string(PeerShare(Broker::kMaxWaitingBindsPerService)) +
             " binds waiting for that service";
    case PendingBinds::Refusal::kPeerFull:
      return peer + " has " +
             std::to_string(PeerShare(Broker::kMaxWaitingBinds)) +
             " binds waiting";
    // No refusal means no text. With no default label, a compiler that checks enum switches can
    // point out a new refusal that lacks its wording.
    case PendingBinds::Refusal::kNone:
      break;
  }
  return "";
}

// Serves MayAccept, which asks about connections, and AdmitPipe, which asks about pipes. Like the
// texts above, it builds its numbers from the constants that the constructor passes on.
std::string ConnectionRefusalReason(ClientConnections::Refusal refusal) {
  using Refusal = ClientConnections::Refusal;
  switch (refusal) {
    case Refusal::kUserConnections:
      return std::to_string(Broker::kMaxConnectionsPerUser) +
             " connections of that user are open";
    case Refusal::kConnections:
      return std::to_string(Broker::kMaxConnections) +
             " connections are open";
    case Refusal::kUnprivilegedConnections:
      return std::to_string(UnprivilegedShare(Broker::kMaxConnections)) +
             " connections of unprivileged users are open";
    case Refusal::kConnectionPipes:
      return "its connection holds " +
             std::to_string(Broker::kMaxClientPipesPerConnection) +
             " pipes";
    case Refusal::kUserPipes:
      return "connections of that user hold " +
             std::to_string(Broker::kMaxClientPipesPerUser) + " pipes";
    case Refusal::kPipes:
      return "connections hold " + std::to_string(Broker::kMaxClientPipes) +
             " pipes";
    case Refusal::kUnprivilegedPipes:
      return "connections of unprivileged users hold " +
             std::to_string(UnprivilegedShare(Broker::kMaxClientPipes)) +
             " pipes";
    case Refusal::kNone:
      break;
  }
  return "";
}

}  // namespace

// Both limit lists are positional, so their order has to follow the fields of the structs they
// fill.
ExternalMojoBroker::ConnectorImpl::ConnectorImpl()
    : connections_({kMaxConnectionsPerUser, kMaxConnections,
                    kMaxClientPipesPerConnection, kMaxClientPipesPerUser,
                    kMaxClientPipes, UnprivilegedShare(kMaxConnections),
                    UnprivilegedShare(kMaxClientPipes)}),
      pending_requests_({kMaxWaitingBindsPerService, kMaxWaitingBinds,
                         PeerShare(kMaxWaitingBindsPerService),
                         PeerShare(kMaxWaitingBinds),
                         UnprivilegedShare(kMaxWaitingBindsPerService),
                         UnprivilegedShare(kMaxWaitingBinds)}),
      services_info_(kMaxDepartedServices) {
  // One handler serves all the pipes in the set: OnClientGone learns which of them closed from
  // current_receiver(). Unretained holds because the set is a member of this object.
  receivers_.set_disconnect_handler(base::BindRepeating(
      &ConnectorImpl::OnClientGone, base::Unretained(this)));
}

ExternalMojoBroker::ConnectorImpl::~ConnectorImpl() = default;

// Asks without reserving anything: the count changes when AddAcceptedConnection opens the
// connection, so an answer holds until the next one opens.
bool ExternalMojoBroker::ConnectorImpl::MayAccept(uid_t uid) {
  const ClientConnections::Refusal refusal =
      connections_.CheckNewConnection(uid);
  if (refusal == ClientConnections::Refusal::kNone)
    return true;
  // Not initialised here, and read only after ShouldLog has returned true. The other rate-limited
  // lines follow the same pattern.
  size_t held_back;
  if (refused_connections_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Refused a connection from user " << uid << ": "
                 << ConnectionRefusalReason(refusal)
                 << base::LogRateLimiter::HeldBack(held_back);
  }
  return false;
}

// Checks no limit itself; MayAccept is where that is asked. The pipe joins receivers_ first
// because the id it gets there is what connections_ records it under.
void ExternalMojoBroker::ConnectorImpl::AddAcceptedConnection(
    uid_t uid,
    base::ScopedFD peer_process,
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> root) {
  const mojo::ReceiverId id = receivers_.Add(this, std::move(root));
  const ConnectionId connection =
      connections_.OpenAccepted(uid, {BindClient::Kind::kExternalConnector, id});
  // With no process to watch, the connection stays open and ends through its pipes or through
  // replies it leaves unread.
  if (!peer_process.is_valid())
    return;
  // The entry owns both the descriptor and the watch on it, so the number given to WatchReadable
  // stays open until EndConnection erases the entry. For the same reason |watch| must not be used
  // after that call.
  PeerProcessWatch& watch = peer_processes_[connection];
  watch.process = std::move(peer_process);
  // Unretained: the watch is this object's, and a destroyed controller
  // never calls.
  watch.controller = base::FileDescriptorWatcher::WatchReadable(
      watch.process.get(),
      base::BindRepeating(&ConnectorImpl::OnPeerProcessGone,
                          base::Unretained(this), connection));
  if (!watch.controller)
    EndConnection(connection);  // Nothing would end it: refused.
}

// The id is passed by value, so it outlasts the callback's own copy, which EndConnection destroys
// along with the watch. The connection ends here even if other processes still hold clones of its
// pipes.
void ExternalMojoBroker::ConnectorImpl::OnPeerProcessGone(
    ConnectionId connection) {
  EndConnection(connection);
}

// static
std::string ExternalMojoBroker::ConnectorImpl::Describe(const Peer& peer) {
  // A direct pipe's peer is its connection: the line reads as it always
  // has.
  if (peer.direct)
    return "its connection";
  // A peer with id 1000 reads as "user 1000", worded to stand before "has" in the refusal texts.
  return "user " + std::to_string(peer.id);
}

// A pipe added this way starts a connection of its own, with no process watched and no limit
// checked.
void ExternalMojoBroker::ConnectorImpl::AddReceiver(
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver) {
  const mojo::ReceiverId id = receivers_.Add(this, std::move(receiver));
  connections_.OpenDirect({BindClient::Kind::kExternalConnector, id});
}

// Meaningful only while receivers_ is dispatching a call or a disconnect. A call that arrives over
// a service-manager pipe has to name its client itself, which is why BindToService takes |from|.
BindClient ExternalMojoBroker::ConnectorImpl::CurrentClient() const {
  return {BindClient::Kind::kExternalConnector, receivers_.current_receiver()};
}

ConnectionId ExternalMojoBroker::ConnectorImpl::ConnectionOf(
    const BindClient& pipe) const {
  // Every pipe that can dispatch a call is recorded; 0 matches no
  // connection.
  return connections_.Find(pipe).value_or(0);
}

// Finds the connection that a new pipe asked for over |through| would be charged to, if it has
// room for one more. Nothing is reserved, so the caller has to add the pipe and have it recorded
// before another is admitted.
std::optional<ConnectionId> ExternalMojoBroker::ConnectorImpl::AdmitPipe(
    const BindClient& through) {
  const std::optional<ConnectionId> connection = connections_.Find(through);
  // A pipe with no connection on record can bring in no others. This case is not logged, unlike a
  // full limit.
  if (!connection)
    return std::nullopt;
  const ClientConnections::Refusal refusal =
      connections_.CheckNewPipe(*connection);
  if (refusal == ClientConnections::Refusal::kNone)
    return connection;
  size_t held_back;
  if (refused_pipes_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Refused a client pipe: "
                 << ConnectionRefusalReason(refusal)
                 << base::LogRateLimiter::HeldBack(held_back);
  }
  return std::nullopt;
}

void ExternalMojoBroker::ConnectorImpl::PipeAdded(const BindClient& pipe,
                                                  ConnectionId connection) {
  connections_.AddPipe(connection, pipe);
}

// Binds still waiting on behalf of the closed pipe are dropped with it.
void ExternalMojoBroker::ConnectorImpl::OnClientGone() {
  PipeClosed(CurrentClient(), /*keep_binds=*/false);
}

// With |keep_binds|, waiting binds outlast the pipe they were asked over, though not its
// connection, because EndConnection drops them by connection. RemovePipe decides whether this
// closing ends the connection and, if so, returns its id.
void ExternalMojoBroker::ConnectorImpl::PipeClosed(const BindClient& pipe,
                                                   bool keep_binds) {
  if (!keep_binds)
    pending_requests_.DropClient(pipe);
  if (std::optional<ConnectionId> ended = connections_.RemovePipe(pipe))
    EndConnection(*ended);
}

// Because no disconnect handler runs, connections_ does not change under the loop over its pipes,
// and a single End() then covers them all. Services are handled last, since losing one can bring a
// standby into its place.
void ExternalMojoBroker::ConnectorImpl::EndConnection(ConnectionId connection) {
  // Its pipes close at once: what waits on them is for a client that left.
  // Removing does not run the disconnect handlers.
  for (const BindClient& pipe : connections_.PipesOf(connection)) {
    // An id means something only within the set that issued it, so the kind has to choose the set.
    if (pipe.kind == BindClient::Kind::kExternalConnector)
      receivers_.RemoveDiscardingUnsent(pipe.id);
    else
      service_manager_connector_.RemoveDiscardingUnsent(pipe.id);
  }
  connections_.End(connection);
  peer_processes_.erase(connection);
  pending_requests_.DropConnection(connection);
  // These binds may sit in queues to other clients' services, which live on, so they are cut out
  // of the queues instead of closing the services' pipes.
  DropUnsentBindsOf(connection);
  // Must come before the registered services go: ServiceDisconnected promotes a standby, and one
  // of this same connection would be registered again just as its client leaves.
  std::erase_if(standby_services_, [connection](const auto& entry) {
    return entry.second.connection == connection;
  });
  // Names are gathered first because ServiceDisconnected erases from registered_services_ and may
  // insert a standby, which must not happen under an iterator.
  std::vector<std::string> registered;
  for (const auto& [name, registration] : registered_services_) {
    if (registration.connection == connection) registered.push_back(name);
  }
  for (const std::string& name : registered) {
    // The queue is discarded before the entry is erased, as a plain close would go on writing it.
    // A reset remote no longer runs its disconnect handler, hence the direct call that follows.
    registered_services_[name].remote.ResetDiscardingUnsent();
    ServiceDisconnected(name);
  }
}

// Each connection gets the same teardown as when its client leaves, registered services included.
void ExternalMojoBroker::ConnectorImpl::EndAllConnections() {
  for (ConnectionId connection : connections_.All())
    EndConnection(connection);
}

// The registrations are independent: one that is refused does not stop those after it. All are
// owned by the pipe that carried the call.
void ExternalMojoBroker::ConnectorImpl::RegisterServices(
    std::vector<external_mojo::mojom::ServiceRegistrationPtr> services) {
  const mojo::ReceiverId from = receivers_.current_receiver();
  for (auto& service : services) {
    RegisterService(from, service->service_name,
                    std::move(service->service_remote));
  }
}

// The first live registration holds a name. Another one from the same pipe waits as standby, one
// from a different pipe is dropped, and one that finds the holder's pipe closed goes on to the
// limit check and AddService.
void ExternalMojoBroker::ConnectorImpl::RegisterService(
    mojo::ReceiverId from,
    const std::string& service_name,
    mojo::PendingRemote<external_mojo::mojom::ExternalService> remote) {
  if (!NameFits(service_name)) {
    size_t held_back;
    if (refused_registrations_log_.ShouldLog(&held_back)) {
      // Logs the size and not the name, which may be of any length at this point.
      LOG(ERROR) << "Refused a registration: a name of " << service_name.size()
                 << " bytes (at most " << kMaxNameLength << ")"
                 << base::LogRateLimiter::HeldBack(held_back);
    }
    return;  // Dropping the remote closes the pipe.
  }
  const ConnectionId connection =
      ConnectionOf({BindClient::Kind::kExternalConnector, from});
  // The connection and peer are stored with the service, so that EndConnection can find it and
  // TooManyRegistered can count it later without looking up the pipe.
  Registration registration{
      mojo::Remote<external_mojo::mojom::ExternalService>(std::move(remote)),
      from, connection, connections_.PeerOf(connection)};
  auto existing = registered_services_.find(service_name);
  if (existing != registered_services_.end()) {
    if (!existing->second.remote.IsPeerClosed()) {
      size_t held_back;
      if (duplicate_services_log_.ShouldLog(&held_back))
        LOG(ERROR) << "Duplicate service " << service_name
                   << base::LogRateLimiter::HeldBack(held_back);
      // Ownership is by pipe, not by connection: a clone of the registering pipe is turned away
      // like a stranger.
      if (existing->second.owner != from)
        return;  // Dropped: its pipe closes, which tells its service.
      // Kept aside until the registered pipe's fate is known.
      registration.remote.set_disconnect_handler(
          base::BindOnce(&ConnectorImpl::StandbyDisconnected,
                         base::Unretained(this), service_name));
      // A name has one standby at most: a newer one takes the place of the older, whose pipe
      // closes. Standbys are not among the services that TooManyRegistered counts.
      standby_services_[service_name] = std::move(registration);
      return;
    }
    // The old registration's peer is gone though its disconnect has not
    // been handled yet: record the loss now.
    ServiceDisconnected(service_name);
    standby_services_.erase(service_name);
  }
  // Asked after a lost registration has been taken out, so the old entry does not count against
  // the service that comes back.
  if (TooManyRegistered(registration.peer, service_name))
    return;  // Dropped: its pipe closes, which tells its service.
  AddService(service_name, std::move(registration));
}

// Returns true, and logs, if the service must be refused. It is not in the map yet, hence the >=
// comparisons: were the share 4, a peer with three services could add a fourth, and with four it
// would be refused a fifth. The first limit reached is the one reported.
bool ExternalMojoBroker::ConnectorImpl::TooManyRegistered(
    const Peer& peer,
    const std::string& service_name) {
  constexpr size_t kPerPeer = PeerShare(kMaxRegisteredServices);
  constexpr size_t kUnprivileged = UnprivilegedShare(kMaxRegisteredServices);
  // Counts afresh on each registration, so no running totals have to follow services as they go.
  // The scan is bounded, as the map holds at most kMaxRegisteredServices entries.
  const auto registered = [this](auto counted) {
    return static_cast<size_t>(std::count_if(
        registered_services_.begin(), registered_services_.end(),
        [&counted](const auto& entry) { return counted(entry.second.peer); }));
  };
  const auto unprivileged = [](const Peer& each) { return !each.privileged(); };
  std::string reason;
  if (registered([&peer](const Peer& each) { return each == peer; }) >=
      kPerPeer) {
    reason = Describe(peer) + " has " + std::to_string(kPerPeer) +
             " services registered";
  } else if (registered_services_.size() >= kMaxRegisteredServices) {
    reason =
        std::to_string(kMaxRegisteredServices) + " services are registered";
  } else if (!peer.privileged() && registered(unprivileged) >= kUnprivileged) {
    reason = std::to_string(kUnprivileged) +
             " services of unprivileged users are registered";
  } else {
    return false;
  }
  size_t held_back;
  if (refused_registrations_log_.ShouldLog(&held_back)) {
    LOG(ERROR) << "Refused a registration of " << service_name << ": " << reason
               << base::LogRateLimiter::HeldBack(held_back);
  }
  return true;
}

// Installs a registration that has already been accepted and hands it the binds that waited for
// its name. Limits on registrations are left to the callers.
void ExternalMojoBroker::ConnectorImpl::AddService(
    const std::string& service_name,
    Registration registration) {
  TRACE_EVENT_INSTANT1("mojom", "RegisterService", TRACE_EVENT_SCOPE_THREAD,
                       "service", service_name);
  size_t held_back;
  if (registration_lines_log_.ShouldLog(&held_back)) {
    LOG(INFO) << "Register service " << service_name
              << base::LogRateLimiter::HeldBack(held_back);
  }
  // A promoted standby still carries StandbyDisconnected. This replaces it, so that the pipe's
  // closing is now handled as the loss of a registered service.
  registration.remote.set_disconnect_handler(
      base::BindOnce(&ConnectorImpl::ServiceDisconnected,
                     base::Unretained(this), service_name));
  // The entry has to exist before the loop below, because UnsentBindRefusal looks the name up with
  // at(). The reference stays good through the loop, as sending a bind does not touch the map.
  Registration& registered = registered_services_[service_name];
  registered = std::move(registration);
  // Unsent counts under this name belonged to an earlier pipe; the new pipe's queue starts empty.
  unsent_binds_.Forget(service_name);
  // The binds that waited are charged as any other once handed over: one
  // that would pass its requester's unsent limits is refused.
  for (PendingBinds::Bind& bind : pending_requests_.Take(service_name)) {
    // Asked again for each bind, since the ones just sent may have filled the queue. The peer is
    // the one stored with the waiting bind, so the original requester is charged.
    const std::string reason = UnsentBindRefusal(service_name, bind.peer);
    if (!reason.empty()) {
      LogRefusedBind(service_name, bind.interface_name, reason);
      continue;  // Its pipe closes with |bind|.
    }
    SendBind(service_name, registered, bind.peer, bind.connection,
             bind.interface_name, std::move(bind.pipe));
  }
  services_info_.Registered(service_name);
}

// The result is dropped because the call has no reply: a client learns of a refusal by its
// interface pipe closing.
void ExternalMojoBroker::ConnectorImpl::BindInterface(
    const std::string& service_name,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  BindToService(CurrentClient(), service_name, interface_name,
                std::move(interface_pipe));
}

// Delivers the bind if the service is registered, and otherwise queues it until the service
// appears. kDelivered means handed to the service's remote, where the bind may still sit unsent if
// the service does not read.
ExternalMojoBroker::ConnectorImpl::BindResult
ExternalMojoBroker::ConnectorImpl::BindToService(
    const BindClient& from,
    const std::string& service_name,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  if (!NameFits(service_name) || !NameFits(interface_name)) {
    size_t held_back;
    if (refused_binds_log_.ShouldLog(&held_back)) {
      LOG(WARNING) << "Refused a bind: a name of "
                   << std::max(service_name.size(), interface_name.size())
                   << " bytes (at most " << kMaxNameLength << ")"
                   << base::LogRateLimiter::HeldBack(held_back);
    }
    return BindResult::kNameTooLong;  // The pipe closes here.
  }
  // Two lines a bind, or none: a flood of binds is a few pairs a second.
  size_t held_back;
  const bool log_bind = bind_lines_log_.ShouldLog(&held_back);
  if (log_bind) {
    LOG(INFO) << "Request for " << service_name << ":" << interface_name
              << base::LogRateLimiter::HeldBack(held_back);
  }
  TRACE_EVENT_INSTANT1("mojom", "BindToService", TRACE_EVENT_SCOPE_THREAD,
                       "service", service_name);
  const ConnectionId connection = ConnectionOf(from);
  const Peer peer = connections_.PeerOf(connection);
  auto service = registered_services_.find(service_name);
  if (service != registered_services_.end()) {
    const std::string reason = UnsentBindRefusal(service_name, peer);
    if (!reason.empty()) {
      LogRefusedBind(service_name, interface_name, reason);
      return BindResult::kRefused;  // The pipe closes here.
    }
    if (log_bind)
      LOG(INFO) << "Found externally-registered " << service_name;
    SendBind(service_name, service->second, peer, connection, interface_name,
             std::move(interface_pipe));
    return BindResult::kDelivered;
  }
  if (log_bind)
    LOG(INFO) << service_name << " not found";
  // The bind is filed with its pipe, connection and peer: PipeClosed drops it by the first,
  // EndConnection by the second, and the peer's share is counted by the third.
  PendingBinds::Refusal refusal =
      pending_requests_.Add(from, connection, peer, service_name,
                            interface_name, std::move(interface_pipe));
  if (refusal == PendingBinds::Refusal::kNone)
    return BindResult::kQueued;
  LogRefusedBind(service_name, interface_name,
                 WaitingRefusalReason(refusal, Describe(peer)));
  return BindResult::kRefused;
}

// Returns why one more bind may not be sent, or an empty string if it may. The service must be
// registered. Its record is first brought in line with its queue, so binds read since the last
// look no longer count; the records of other services stay as of their own last update.
std::string ExternalMojoBroker::ConnectorImpl::UnsentBindRefusal(
    const std::string& service_name,
    const Peer& peer) {
  const Registration& registration = registered_services_.at(service_name);
  unsent_binds_.Update(service_name,
                       registration.remote.QueuedOutgoingHandles());
  // A service that reads still gets binds, whoever asks and whatever the
  // asker left with services that do not: the limits bound only what
  // waits for services that leave binds unsent.
  if (unsent_binds_.CountForService(service_name) == 0)
    return std::string();
  // Suppose a peer has used up its share on service A, which reads nothing. Its next bind for A is
  // refused here, while one for B, whose queue is empty, has already been let through above.
  if (unsent_binds_.CountForPeer(peer) >= PeerShare(kMaxUnsentBinds)) {
    return Describe(peer) + " has " +
           std::to_string(PeerShare(kMaxUnsentBinds)) +
           " binds unsent to services that do not read";
  }
  // A service with an empty queue takes a bind even when this total is reached, so the queues
  // together can hold up to kMaxUnsentBinds plus one for each registered service.
  if (unsent_binds_.size() >= kMaxUnsentBinds) {
    return std::to_string(kMaxUnsentBinds) +
           " binds wait unsent for services that do not read";
  }
  // What lies between this share and kMaxUnsentBinds is left for privileged peers.
  constexpr size_t kUnprivileged = UnprivilegedShare(kMaxUnsentBinds);
  if (!peer.privileged() &&
      unsent_binds_.CountForUnprivileged() >= kUnprivileged) {
    return std::to_string(kUnprivileged) +
           " binds of unprivileged users wait unsent for services that do "
           "not read";
  }
  return std::string();
}

// Both names have passed NameFits by now, which bounds the length of the line. The limiter is
// shared with the line about overlong names, so a flood of either kind holds back both.
void ExternalMojoBroker::ConnectorImpl::LogRefusedBind(
    const std::string& service_name,
    const std::string& interface_name,
    const std::string& reason) {
  size_t held_back;
  if (refused_binds_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Refused a bind for " << service_name << ":"
                 << interface_name << ": " << reason
                 << base::LogRateLimiter::HeldBack(held_back);
  }
}

// Sends first and measures afterwards: what is still queued after the call shows whether the
// service keeps up. The limits must have been checked by the caller.
void ExternalMojoBroker::ConnectorImpl::SendBind(
    const std::string& service_name,
    Registration& registration,
    const Peer& peer,
    ConnectionId connection,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  registration.remote->OnBindInterface(interface_name,
                                       std::move(interface_pipe));
  const size_t queued = registration.remote.QueuedOutgoingHandles();
  if (queued == 0)
    return;  // Gone out at once, as it does while the service reads.
  // The new bind is recorded before the record is matched to the queue. With two recorded and one
  // of them read since, this makes three, and a queue of 2 then brings the record back to two.
  unsent_binds_.Sent(service_name, peer, connection);
  unsent_binds_.Update(service_name, queued);
  ScheduleReadCheck();
}

// Cuts one connection's binds out of the services' queues and leaves those of other connections in
// place.
void ExternalMojoBroker::ConnectorImpl::DropUnsentBindsOf(
    ConnectionId connection) {
  // Places are counted from the newest, which the services' sockets take
  // last: they hold while the queues are written.
  UpdateUnsentBinds();
  // With binds a, b and c queued, c being the newest, b keeps its place when a is written out.
  // Counted from the front, its place would shift.
  for (const auto& [name, places] : unsent_binds_.TakeConnection(connection)) {
    auto registered = registered_services_.find(name);
    if (registered != registered_services_.end())
      registered->second.remote.DiscardUnsentWithHandles(places);
  }
}

// Used where the record has to match all the queues at once: before places are taken from it and
// before stalls are judged.
void ExternalMojoBroker::ConnectorImpl::UpdateUnsentBinds() {
  for (const auto& [name, registration] : registered_services_)
    unsent_binds_.Update(name, registration.remote.QueuedOutgoingHandles());
}

// Asks the queues themselves and not unsent_binds_, so the result does not depend on when that
// record was last updated.
size_t ExternalMojoBroker::ConnectorImpl::UnsentBindCount() const {
  // Each bind carries one pipe: the pipes queued count the binds.
  size_t count = 0;
  for (const auto& [name, registration] : registered_services_)
    count += registration.remote.QueuedOutgoingHandles();
  return count;
}

// Keeps a single timer. One that is already running is left alone, because the check it runs
// schedules the next one itself.
void ExternalMojoBroker::ConnectorImpl::ScheduleReadCheck() {
  if (read_check_.IsRunning())
    return;
  const std::optional<base::TimeTicks> next =
      unsent_binds_.NextStall(kMaxServiceReadDelay);
  // With no stall ahead the timer stays off until SendBind next leaves a bind queued.
  if (!next)
    return;
  // Not sooner than a second from now: a service is watched, not polled.
  const base::TimeDelta delay = std::max(
      *next - base::TimeTicks::Now(), base::TimeDelta::FromSeconds(1));
  // A stall due in 5 s gives a delay of 5 s; one due in 0.2 s, or already past, gives 1 s.
  read_check_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("DropServicesThatDoNotRead"),
                    delay,
                    base::BindOnce(&ConnectorImpl::DropServicesThatDoNotRead,
                                   base::Unretained(this)));
}

// Refreshes the record before judging, so a service that has read since the last update is not
// dropped on old counts.
void ExternalMojoBroker::ConnectorImpl::DropServicesThatDoNotRead() {
  UpdateUnsentBinds();
  for (const std::string& name : unsent_binds_.Stalled(kMaxServiceReadDelay)) {
    auto registered = registered_services_.find(name);
    if (registered == registered_services_.end()) {
      // Left in the record, a name without a service would come up as stalled at every check and
      // keep the timer going.
      unsent_binds_.Forget(name);
      continue;
    }
    // Logged before the service goes, because ServiceDisconnected clears the count that the line
    // reports.
    size_t held_back;
    if (dropped_services_log_.ShouldLog(&held_back)) {
      LOG(WARNING) << "Dropped service " << name << ", which leaves "
                   << unsent_binds_.CountForService(name)
                   << " binds unread and has read none for "
                   << kMaxServiceReadDelay.InSeconds() << " s"
                   << base::LogRateLimiter::HeldBack(held_back);
    }
    // Its queue goes too: a plain close would keep writing it. The
    // closed pipe tells the service, which registers again.
    registered->second.remote.ResetDiscardingUnsent();
    // The reset remote will not report its own closing, so the loss is recorded here. A standby
    // under the same name takes over at once.
    ServiceDisconnected(name);
  }
  // The timer that led here has fired, so services with binds still unsent need a new one.
  ScheduleReadCheck();
}

// Runs as a registered pipe's disconnect handler, and is called directly where the loss is known
// sooner or the remote was reset. It clears the name from the records first, so that a standby
// starts afresh.
void ExternalMojoBroker::ConnectorImpl::ServiceDisconnected(
    const std::string& service_name) {
  size_t held_back;
  if (disconnect_lines_log_.ShouldLog(&held_back)) {
    LOG(INFO) << service_name << " disconnected"
              << base::LogRateLimiter::HeldBack(held_back);
  }
  TRACE_EVENT_INSTANT1("mojom", "ServiceDisconnected",
                       TRACE_EVENT_SCOPE_THREAD, "service", service_name);
  registered_services_.erase(service_name);
  unsent_binds_.Forget(service_name);
  services_info_.Disconnected(service_name);
  auto standby = standby_services_.find(service_name);
  if (standby == standby_services_.end())
    return;
  // Taken out of the standby map before AddService, so that the same pipe is not both waiting and
  // registered.
  Registration registration = std::move(standby->second);
  standby_services_.erase(standby);
  // The standby fills the place just vacated by a service of the same owner, so the counts do not
  // rise and no limit is asked again. One whose peer has closed is dropped instead.
  if (!registration.remote.IsPeerClosed())
    AddService(service_name, std::move(registration));
}

// Touches the standby alone; the registered service of that name carries on.
void ExternalMojoBroker::ConnectorImpl::StandbyDisconnected(
    const std::string& service_name) {
  standby_services_.erase(service_name);
}

// The clone joins the connection of the pipe that asked for it, so clones of clones still count
// against the same connection and user.
void ExternalMojoBroker::ConnectorImpl::Clone(
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver) {
  const std::optional<ConnectionId> connection = AdmitPipe(CurrentClient());
  if (!connection)
    return;  // Dropping the receiver closes the pipe.
  const mojo::ReceiverId id = receivers_.Add(this, std::move(receiver));
  PipeAdded({BindClient::Kind::kExternalConnector, id}, *connection);
}

// Admitted like a clone and counted against the same limits. The connection is passed along with
// the pipe because the pipe lives in a different receiver set.
void ExternalMojoBroker::ConnectorImpl::BindServiceManagerConnector(
    mojo::ScopedMessagePipeHandle connector_pipe) {
  const std::optional<ConnectionId> connection = AdmitPipe(CurrentClient());
  if (!connection)
    return;  // The pipe closes here.
  service_manager_connector_.AddReceiver(
      *connection, mojo::PendingReceiver<service_manager::mojom::Connector>(
                       std::move(connector_pipe)));
}

// The check follows the reply so that the reply's own bytes are counted. It may close the very
// pipe this call came over, so it has to be the last step.
void ExternalMojoBroker::ConnectorImpl::ListServices(
    ListServicesCallback callback) {
  const BindClient client = CurrentClient();
  std::move(callback).Run(services_info_.List());
  CheckUnreadReplies(client);
}

// Adds up both kinds of pipe, so a client gains nothing by spreading its unread replies over
// clones and service-manager pipes.
size_t ExternalMojoBroker::ConnectorImpl::UnsentReplyBytesOf(
    ConnectionId connection) const {
  size_t bytes = 0;
  for (const BindClient& pipe : connections_.PipesOf(connection)) {
    bytes += pipe.kind == BindClient::Kind::kExternalConnector
                 ? receivers_.QueuedOutgoingBytes(pipe.id)
                 : service_manager_connector_.QueuedOutgoingBytes(pipe.id);
  }
  return bytes;
}

size_t ExternalMojoBroker::ConnectorImpl::UnsentReplyBytes() const {
  return UnreadRepliesOf([](const Peer&) { return true; }).bytes;
}

// One pass gives both the total and the connection to close if the total is too high. Connections
// holding 10, 30 and 20 bytes give 60 in all, with the second as greediest; on a tie the first one
// met stays. With nothing queued no greediest is picked, so callers use it only once a limit is
// passed.
template <typename Predicate>
ExternalMojoBroker::ConnectorImpl::UnreadReplies
ExternalMojoBroker::ConnectorImpl::UnreadRepliesOf(Predicate counted) const {
  UnreadReplies unread;
  for (ConnectionId each : connections_.All()) {
    if (!counted(connections_.PeerOf(each)))
      continue;
    const size_t bytes = UnsentReplyBytesOf(each);
    unread.bytes += bytes;
    if (bytes > unread.greediest_bytes) {
      unread.greediest = each;
      unread.greediest_bytes = bytes;
    }
  }
  return unread;
}

// Tries the bounds from narrowest to widest and closes one connection at most. Were the peer's
// bound 100, with connections holding 70 and 40 bytes, the one with 70 would go and 40 would
// remain. The connection closed need not be the one that was just answered.
void ExternalMojoBroker::ConnectorImpl::CheckUnreadReplies(
    const BindClient& client) {
  const std::optional<ConnectionId> connection = connections_.Find(client);
  if (!connection)
    return;
  // The peer's connections together: the one holding the most goes.
  const Peer peer = connections_.PeerOf(*connection);
  const UnreadReplies of_peer =
      UnreadRepliesOf([&peer](const Peer& each) { return each == peer; });
  if (of_peer.bytes > kMaxUnsentReplyBytes) {
    std::string bound = std::to_string(kMaxUnsentReplyBytes);
    // A direct peer is a single connection, whose queued bytes the log line already gives, so the
    // bare number is enough.
    if (!peer.direct) {
      bound += " for " + Describe(peer) + ", " + std::to_string(of_peer.bytes) +
               " now";
    }
    LogClosedClient(of_peer.greediest_bytes, bound);
    EndConnection(of_peer.greediest);
    return;
  }
  // The same reply can have pushed unprivileged users' together, or all
  // clients', beyond theirs.
  constexpr size_t kUnprivileged =
      UnprivilegedShare(kMaxUnsentReplyBytesInAll);
  // A reply to a privileged peer cannot have raised the unprivileged total, so the extra pass is
  // skipped for it.
  if (!peer.privileged()) {
    const UnreadReplies unprivileged =
        UnreadRepliesOf([](const Peer& each) { return !each.privileged(); });
    if (unprivileged.bytes > kUnprivileged) {
      LogClosedClient(unprivileged.greediest_bytes,
                      std::to_string(kUnprivileged) +
                          " for unprivileged users, " +
                          std::to_string(unprivileged.bytes) + " now");
      EndConnection(unprivileged.greediest);
      return;
    }
  }
  // Here the greediest of all connections goes, a privileged or direct one too if it holds the
  // most.
  const UnreadReplies all =
      UnreadRepliesOf([](const Peer&) { return true; });
  if (all.bytes <= kMaxUnsentReplyBytesInAll)
    return;
  LogClosedClient(all.greediest_bytes,
                  std::to_string(kMaxUnsentReplyBytesInAll) + " for all, " +
                      std::to_string(all.bytes) + " now");
  EndConnection(all.greediest);
}

// |queued_bytes| is what the closed connection alone holds, while |bound| may add the total that
// was over: 70 bytes unread, at most "100 for user 1000, 110 now".
void ExternalMojoBroker::ConnectorImpl::LogClosedClient(
    size_t queued_bytes,
    const std::string& bound) {
  size_t held_back;
  if (closed_clients_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Closed a client that leaves " << queued_bytes
                 << " bytes of replies unread (at most " << bound << ")"
                 << base::LogRateLimiter::HeldBack(held_back);
  }
}

}  // namespace ondrel
