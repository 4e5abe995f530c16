#include "external_mojo/broker/service_history.h"

namespace ondrel {

ServiceHistory::ServiceHistory(size_t max_departed)
    : max_departed_(max_departed) {}

ServiceHistory::~ServiceHistory() = default;

void ServiceHistory::Registered(const std::string& service_name) {
  Times& times = times_[service_name];
  if (times.departure != 0) departed_.erase(times.departure);
  times = Times{base::TimeTicks::Now(), base::TimeTicks(), 0};
}

void ServiceHistory::Disconnected(const std::string& service_name) {
  Times& times = times_[service_name];
  times.disconnect_time = base::TimeTicks::Now();
  if (times.departure != 0) departed_.erase(times.departure);
  times.departure = next_departure_++;
  departed_[times.departure] = service_name;
  while (departed_.size() > max_departed_) {
    times_.erase(departed_.begin()->second);
    departed_.erase(departed_.begin());
  }
}

std::vector<external_mojo::mojom::ServiceInfoPtr> ServiceHistory::List() const {
  std::vector<external_mojo::mojom::ServiceInfoPtr> services;
  services.reserve(times_.size());
  for (const auto& [name, times] : times_) {
    services.push_back(external_mojo::mojom::ServiceInfo::New(
        name, times.connect_time, times.disconnect_time));
  }
  return services;
}

}  // namespace ondrel
