#include "base/log_rate_limiter.h"

namespace base {

LogRateLimiter::LogRateLimiter(TimeDelta interval) : interval_(interval) {}

bool LogRateLimiter::ShouldLog(size_t* held_back) {
  const TimeTicks now = TimeTicks::Now();
  std::lock_guard<std::mutex> hold(lock_);
  if (!last_logged_.is_null() && now - last_logged_ < interval_) {
    ++held_back_;
    return false;
  }
  last_logged_ = now;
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
