#include "external_mojo/broker/unsent_binds.h"

#include <algorithm>

namespace ondrel {

std::vector<UnsentBinds> ServicesLeavingTooManyUnsent(
    std::vector<UnsentBinds> services, const UnsentBindLimits& limits) {
  std::sort(services.begin(), services.end(),
            [](const UnsentBinds& a, const UnsentBinds& b) {
              if (a.count != b.count) return a.count > b.count;
              return a.service_name < b.service_name;
            });
  size_t total = 0;
  for (const UnsentBinds& service : services) total += service.count;
  std::vector<UnsentBinds> dropped;
  for (UnsentBinds& service : services) {
    // The most first: once this one may stay, so may the rest.
    if (service.count <= limits.per_service && total <= limits.total) break;
    total -= service.count;
    dropped.push_back(std::move(service));
  }
  return dropped;
}

}  // namespace ondrel
