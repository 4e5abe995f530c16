// What ListServices answers: for each service name, when it last
// registered and, once it has gone, when it went. Names of services that
// have gone are kept up to a bound, the one that went first dropped first,
// so that clients registering ever new names cannot grow the broker.
#ifndef EXTERNAL_MOJO_BROKER_SERVICE_HISTORY_H_
#define EXTERNAL_MOJO_BROKER_SERVICE_HISTORY_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/containers/lru_cache.h"
#include "base/time/time.h"
#include "external_mojo/public/mojom/external_service.mojom.h"

namespace ondrel {

class ServiceHistory {
 public:
  explicit ServiceHistory(size_t max_departed);
  ServiceHistory(const ServiceHistory&) = delete;
  ServiceHistory& operator=(const ServiceHistory&) = delete;
  ~ServiceHistory();

  // Times are TimeTicks::Now().
  void Registered(const std::string& service_name);
  void Disconnected(const std::string& service_name);

  // In ascending byte order of the names.
  std::vector<external_mojo::mojom::ServiceInfoPtr> List() const;
  size_t departed_count() const { return departed_.size(); }

 private:
  const size_t max_departed_;
  // Every name listed, with when it last registered.
  std::map<std::string, base::TimeTicks> connect_times_;
  // The names of services that have gone, with when they went; the one
  // that went last first.
  base::LRUCache<std::string, base::TimeTicks> departed_{
      base::LRUCache<std::string, base::TimeTicks>::NO_AUTO_EVICT};
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_SERVICE_HISTORY_H_
