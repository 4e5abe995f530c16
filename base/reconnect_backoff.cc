/*
 * Keeps the delay for the next failure in next_delay_, where zero means at once, and lets
 * Reconnect spend it on the timer.
 */
#include "base/reconnect_backoff.h"

#include <algorithm>
#include <utility>

#include "base/check.h"

namespace base {

ReconnectBackoff::ReconnectBackoff(TimeDelta first_delay, TimeDelta last_delay)
    : first_delay_(first_delay), last_delay_(last_delay) {
  // Doubling a zero delay would never leave zero.
  CHECK(first_delay_.is_positive());
  CHECK_GE(last_delay_, first_delay_);
}

void ReconnectBackoff::OnConnecting() { connecting_since_ = TimeTicks::Now(); }

void ReconnectBackoff::OnSuccess() { next_delay_ = TimeDelta(); }

TimeDelta ReconnectBackoff::OnFailure() {
  // Without an attempt on record there is no uptime to measure.
  if (!connecting_since_.is_null() &&
      TimeTicks::Now() - connecting_since_ >= last_delay_) {
    next_delay_ = TimeDelta();
  }
  const TimeDelta delay = next_delay_;
  next_delay_ =
      delay.is_zero() ? first_delay_ : std::min(delay * 2, last_delay_);
  return delay;
}

void ReconnectBackoff::Reconnect(const Location& from_here,
                                 OnceClosure connect) {
  // Must come before connect runs, since connect may itself call Reconnect and start the timer
  // again.
  timer_.Stop();
  const TimeDelta delay = OnFailure();
  if (delay.is_zero())
    std::move(connect).Run();
  else
    timer_.Start(from_here, delay, std::move(connect));
}

}  // namespace base
