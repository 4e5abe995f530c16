// The broker hands each bind to its registered service at once. A service
// that does not read its pipe leaves them in the broker's send queue, once
// the socket is full, each holding a descriptor of the broker's process;
// so what one service can make the broker keep is bounded, per service and
// for all services together. This picks the services to drop.
#ifndef EXTERNAL_MOJO_BROKER_UNSENT_BINDS_H_
#define EXTERNAL_MOJO_BROKER_UNSENT_BINDS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace ondrel {

struct UnsentBinds {
  std::string service_name;
  size_t count;
  bool operator==(const UnsentBinds&) const = default;
};

struct UnsentBindLimits {
  size_t per_service;
  size_t total;
};

// The services to drop so that those staying keep within |limits|: every
// one over its own limit, then, while all together are over the total,
// the one leaving the most. In the order they are to go (the most first;
// by name among equals).
std::vector<UnsentBinds> ServicesLeavingTooManyUnsent(
    std::vector<UnsentBinds> services, const UnsentBindLimits& limits);

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_UNSENT_BINDS_H_
