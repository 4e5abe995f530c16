/*
 * Tracks, per service, which peer and connection asked for each bind that may still wait in the
 * service's queue. Sent appends at the back, and Update trims from the front down to the number
 * still queued. A service stays in the map only while it has at least one such bind, so the stall
 * queries need not look for empty queues.
 */
#include "external_mojo/broker/unsent_binds.h"

#include <algorithm>

namespace ondrel {

UnsentBinds::UnsentBinds() = default;

UnsentBinds::~UnsentBinds() = default;

void UnsentBinds::Sent(const std::string& service_name,
                       const Peer& peer,
                       ConnectionId connection) {
  Service& service = services_[service_name];
  // Only the first bind starts the idle time. Later ones leave it alone, or steady new binds would
  // hide that the service reads nothing.
  if (service.requesters.empty())
    service.idle_since = base::TimeTicks::Now();
  service.requesters.push_back({peer, connection});
}

void UnsentBinds::Update(const std::string& service_name, size_t queued) {
  auto service = services_.find(service_name);
  if (service == services_.end()) return;
  std::deque<Requester>& requesters = service->second.requesters;
  // A count that has not shrunk shows no reading, so idle_since stays as it is.
  if (queued >= requesters.size()) return;
  // With 4 requesters and 2 queued, the first 2 go and the newest 2 stay.
  requesters.erase(requesters.begin(),
                   requesters.end() - static_cast<std::ptrdiff_t>(queued));
  if (requesters.empty()) {
    services_.erase(service);
    return;
  }
  service->second.idle_since = base::TimeTicks::Now();
}

void UnsentBinds::Forget(const std::string& service_name) {
  services_.erase(service_name);
}

std::map<std::string, std::vector<size_t>> UnsentBinds::TakeConnection(
    ConnectionId connection) {
  std::map<std::string, std::vector<size_t>> taken;
  for (auto service = services_.begin(); service != services_.end();) {
    std::deque<Requester>& requesters = service->second.requesters;
    // Places count from the newest and are worked out before anything is erased. With staying,
    // leaving, leaving, the indexes 1 and 2 of 3 give places 1 and 0. They come out largest first,
    // so dropping them one by one in that order leaves the remaining places valid.
    std::vector<size_t> places;
    for (size_t i = 0; i < requesters.size(); ++i) {
      if (requesters[i].connection == connection)
        places.push_back(requesters.size() - 1 - i);
    }
    if (!places.empty()) {
      std::erase_if(requesters, [connection](const Requester& each) {
        return each.connection == connection;
      });
      taken[service->first] = std::move(places);
    }
    // The service's idle time goes on: it still has read nothing.
    if (requesters.empty())
      service = services_.erase(service);
    else
      ++service;
  }
  return taken;
}

size_t UnsentBinds::CountForService(const std::string& service_name) const {
  auto service = services_.find(service_name);
  return service == services_.end() ? 0 : service->second.requesters.size();
}

template <typename Predicate>
size_t UnsentBinds::CountIf(Predicate counted) const {
  size_t count = 0;
  for (const auto& [name, service] : services_) {
    count += std::count_if(service.requesters.begin(),
                           service.requesters.end(), counted);
  }
  return count;
}

size_t UnsentBinds::CountForPeer(const Peer& peer) const {
  return CountIf(
      [&peer](const Requester& each) { return each.peer == peer; });
}

size_t UnsentBinds::CountForUnprivileged() const {
  return CountIf(
      [](const Requester& each) { return !each.peer.privileged(); });
}

size_t UnsentBinds::size() const {
  size_t count = 0;
  for (const auto& [name, service] : services_)
    count += service.requesters.size();
  return count;
}

std::vector<std::string> UnsentBinds::Stalled(base::TimeDelta timeout) const {
  const base::TimeTicks now = base::TimeTicks::Now();
  std::vector<std::string> stalled;
  for (const auto& [name, service] : services_) {
    // At exactly the timeout a service counts as stalled, so a check made at the time NextStall
    // gives finds it.
    if (now - service.idle_since >= timeout) stalled.push_back(name);
  }
  return stalled;
}

std::optional<base::TimeTicks> UnsentBinds::NextStall(
    base::TimeDelta timeout) const {
  std::optional<base::TimeTicks> next;
  for (const auto& [name, service] : services_) {
    const base::TimeTicks at = service.idle_since + timeout;
    if (!next || at < *next) next = at;
  }
  return next;
}

}  // namespace ondrel
