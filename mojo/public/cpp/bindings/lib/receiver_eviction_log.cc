/*
 * Formats one warning about an evicted receiver, or returns without a line when the limiter says
 * no, leaving that eviction to be counted in a later line.
 */
#include "mojo/public/cpp/bindings/lib/receiver_eviction_log.h"

#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/no_destructor.h"

namespace mojo::internal {

void LogReceiverEviction(const char* interface, base::TimeDelta idle,
                         size_t bound) {
  // Static in the function, so all interfaces share one limiter.
  static base::NoDestructor<base::LogRateLimiter> log(kEvictionLogInterval);
  size_t held_back;
  if (!log->ShouldLog(&held_back))
    return;
  LOG(WARNING) << "Closed the pipe of '" << interface
               << "' that had gone longest without a message ("
               << idle.InSeconds() << " s) to bind another: at most "
               << bound << " are bound at once"
               << base::LogRateLimiter::HeldBack(held_back);
}

}  // namespace mojo::internal
