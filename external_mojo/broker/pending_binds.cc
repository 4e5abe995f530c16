/*
 * Queues binds in one list per service name, so that each list is in arrival order and Take can
 * hand it over whole. Add turns a bind away at the first limit it meets, or gives it an id and a
 * watcher that calls Drop when the requester's end closes. Counts are walked from the lists, so no
 * counter has to be kept in step with Take, Drop and DropIf. Those three also erase a name's entry
 * once nothing waits under it.
 */
#include "external_mojo/broker/pending_binds.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"

namespace ondrel {

PendingBinds::PendingBinds(const Limits& limits) : limits_(limits) {}

PendingBinds::~PendingBinds() = default;

PendingBinds::Refusal PendingBinds::Add(const BindClient& from,
                                        ConnectionId connection,
                                        Peer peer,
                                        const std::string& service_name,
                                        const std::string& interface_name,
                                        mojo::ScopedMessagePipeHandle pipe) {
  // The order of the checks decides which reason is given: with a total of 5 and five binds held,
  // a sixth gets kAllFull even if its service is full too. A refusal returns before anything is
  // stored, and the pipe closes with the parameter.
  if (size() >= limits_.total) return Refusal::kAllFull;
  if (CountForService(service_name) >= limits_.per_service)
    return Refusal::kServiceFull;
  // A privileged peer skips only these two shared limits; the per-peer limits below still hold for
  // it.
  if (!peer.privileged()) {
    if (CountIf([](const std::string&, const Waiting& waiting) {
          return !waiting.peer.privileged();
        }) >= limits_.unprivileged)
      return Refusal::kUnprivilegedFull;
    if (CountIf([&](const std::string& service, const Waiting& waiting) {
          return !waiting.peer.privileged() && service == service_name;
        }) >= limits_.unprivileged_per_service)
      return Refusal::kUnprivilegedServiceFull;
  }
  if (CountForPeer(peer) >= limits_.per_peer) return Refusal::kPeerFull;
  if (CountIf([&](const std::string& service, const Waiting& waiting) {
        return waiting.peer == peer && service == service_name;
      }) >= limits_.per_peer_and_service) {
    return Refusal::kPeerServiceFull;
  }
  // Ids count up and are not handed out again, so a Drop for a bind already gone cannot hit a
  // later one under the same name.
  const uint64_t id = next_id_++;
  auto watcher = std::make_unique<mojo::PeerClosedWatcher>();
  // An end that cannot be watched (not connected yet) still waits; the
  // limits hold it in check.
  // Unretained: the watcher is ours, and a destroyed one never calls.
  watcher->Watch(pipe,
                 base::BindOnce(&PendingBinds::Drop, base::Unretained(this),
                                service_name, id));
  // Comes after Watch, since the move leaves pipe empty.
  by_service_[service_name].push_back(
      Waiting{id, from, connection, peer, interface_name, std::move(pipe),
              std::move(watcher)});
  return Refusal::kNone;
}

std::vector<PendingBinds::Bind> PendingBinds::Take(
    const std::string& service_name) {
  std::vector<Bind> binds;
  auto service = by_service_.find(service_name);
  if (service == by_service_.end()) return binds;
  for (Waiting& waiting : service->second) {
    waiting.watcher.reset();  // Before the pipe moves on.
    binds.push_back(Bind{std::move(waiting.interface_name),
                         std::move(waiting.pipe), waiting.connection,
                         waiting.peer});
  }
  // The entries erased here have given up their pipes, so nothing handed over closes.
  by_service_.erase(service);
  return binds;
}

// Erasing a Waiting closes its pipe, which is how the requester learns of it. Members are
// destroyed in reverse order of declaration, so watcher has to stay declared after pipe.
template <typename Predicate>
void PendingBinds::DropIf(Predicate drop) {
  for (auto service = by_service_.begin(); service != by_service_.end();) {
    // A Waiting's watcher is destroyed before the pipe it watches.
    std::erase_if(service->second, drop);
    // Erasing yields the next entry, so the loop header must not advance as well.
    service = service->second.empty() ? by_service_.erase(service)
                                      : std::next(service);
  }
}

template <typename Predicate>
size_t PendingBinds::CountIf(Predicate count) const {
  size_t total = 0;
  for (const auto& [service_name, list] : by_service_) {
    for (const Waiting& waiting : list) total += count(service_name, waiting);
  }
  return total;
}

void PendingBinds::DropClient(const BindClient& client) {
  DropIf([&client](const Waiting& waiting) { return waiting.from == client; });
}

void PendingBinds::DropConnection(ConnectionId connection) {
  DropIf([connection](const Waiting& waiting) {
    return waiting.connection == connection;
  });
}

size_t PendingBinds::size() const {
  size_t total = 0;
  for (const auto& [service_name, list] : by_service_) total += list.size();
  return total;
}

size_t PendingBinds::CountForService(const std::string& service_name) const {
  auto service = by_service_.find(service_name);
  return service == by_service_.end() ? 0 : service->second.size();
}

size_t PendingBinds::CountForClient(const BindClient& client) const {
  return CountIf([&client](const std::string&, const Waiting& waiting) {
    return waiting.from == client;
  });
}

size_t PendingBinds::CountForConnection(ConnectionId connection) const {
  return CountIf([connection](const std::string&, const Waiting& waiting) {
    return waiting.connection == connection;
  });
}

size_t PendingBinds::CountForPeer(const Peer& peer) const {
  return CountIf([&peer](const std::string&, const Waiting& waiting) {
    return waiting.peer == peer;
  });
}

void PendingBinds::Drop(const std::string& service_name, uint64_t id) {
  auto service = by_service_.find(service_name);
  if (service == by_service_.end()) return;
  WaitingList& list = service->second;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id != id) continue;
    it->watcher.reset();  // Before the pipe it watches closes.
    // This invalidates the iterator, hence the return below instead of another round.
    list.erase(it);
    if (list.empty()) by_service_.erase(service);
    return;
  }
}

}  // namespace ondrel
