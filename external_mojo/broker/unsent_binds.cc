#include "external_mojo/broker/unsent_binds.h"

#include <algorithm>

namespace ondrel {

UnsentBinds::UnsentBinds() = default;

UnsentBinds::~UnsentBinds() = default;

void UnsentBinds::Sent(const std::string& service_name, const Peer& peer) {
  Service& service = services_[service_name];
  if (service.requesters.empty())
    service.idle_since = base::TimeTicks::Now();
  service.requesters.push_back(peer);
}

void UnsentBinds::Update(const std::string& service_name, size_t queued) {
  auto service = services_.find(service_name);
  if (service == services_.end()) return;
  std::deque<Peer>& requesters = service->second.requesters;
  if (queued >= requesters.size()) return;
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
  return CountIf([&peer](const Peer& each) { return each == peer; });
}

size_t UnsentBinds::CountForUnprivileged() const {
  return CountIf([](const Peer& each) { return !each.privileged(); });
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
