/*
 * Joins two tables by name: each departed name also has a connect time, so List need only walk the
 * connect times.
 */
#include "external_mojo/broker/service_history.h"

#include <iterator>

namespace ondrel {

ServiceHistory::ServiceHistory(size_t max_departed)
    : max_departed_(max_departed) {}

ServiceHistory::~ServiceHistory() = default;

void ServiceHistory::Registered(const std::string& service_name) {
  // A name that is back no longer counts towards the bound on departed ones.
  departed_.Erase(service_name);
  connect_times_[service_name] = base::TimeTicks::Now();
}

void ServiceHistory::Disconnected(const std::string& service_name) {
  // Keeps a known connect time; a name not seen before gets a null one.
  connect_times_.try_emplace(service_name);
  departed_.Put(service_name, base::TimeTicks::Now());
  while (departed_.size() > max_departed_) {
    auto first_to_go = std::prev(departed_.end());
    // Must come before Erase, which invalidates the iterator holding the name.
    connect_times_.erase(first_to_go->first);
    departed_.Erase(first_to_go);
  }
}

std::vector<external_mojo::mojom::ServiceInfoPtr> ServiceHistory::List() const {
  std::vector<external_mojo::mojom::ServiceInfoPtr> services;
  services.reserve(connect_times_.size());
  for (const auto& [name, connect_time] : connect_times_) {
    // Peek, unlike Get, leaves the order of departure alone.
    auto departed = departed_.Peek(name);
    services.push_back(external_mojo::mojom::ServiceInfo::New(
        name, connect_time,
        departed == departed_.end() ? base::TimeTicks() : departed->second));
  }
  return services;
}

}  // namespace ondrel
