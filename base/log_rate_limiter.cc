/*
 * Lets up to a set number of calls through per interval and counts the others, all under one lock.
 */
#include "base/log_rate_limiter.h"

namespace base {

LogRateLimiter::LogRateLimiter(TimeDelta interval, size_t burst)
    : interval_(interval), burst_(burst) {}

bool LogRateLimiter::ShouldLog(size_t* held_back) {
  // Read before locking, so it may be slightly older than interval_start_; the negative difference
  // then just stays within the current interval.
  const TimeTicks now = TimeTicks::Now();
  std::lock_guard<std::mutex> hold(lock_);
  if (interval_start_.is_null() || now - interval_start_ >= interval_) {
    interval_start_ = now;
    logged_in_interval_ = 0;
  }
  if (logged_in_interval_ >= burst_) {
    ++held_back_;
    return false;
  }
  ++logged_in_interval_;
  *held_back = held_back_;
  held_back_ = 0;
  return true;
}

// static
std::string LogRateLimiter::HeldBack(size_t count) {
  if (count == 0)
    return std::string();
  return " (" + std::to_string(count) + " more since the last line)";
}

}  // namespace base
