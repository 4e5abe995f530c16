// Spacing of log lines that a peer can provoke at will (one per refused
// request, say): at most one line per interval gets through, and that line
// can tell how many were held back since the one before, so that the log
// keeps the fact without the flood.
//
//   size_t held_back;
//   if (limiter_.ShouldLog(&held_back))
//     LOG(WARNING) << "Refused ..." << LogRateLimiter::HeldBack(held_back);
//
// Times are read from TimeTicks::Now(), so mock time drives it in tests.
// May be used from any thread (one limiter can space the lines of a whole
// process).

#ifndef BASE_LOG_RATE_LIMITER_H_
#define BASE_LOG_RATE_LIMITER_H_

#include <cstddef>
#include <mutex>
#include <string>

#include "base/time/time.h"

namespace base {

class LogRateLimiter {
 public:
  explicit LogRateLimiter(TimeDelta interval);

  // True when a line may be written now (the first always may);
  // |*held_back| is then the number of lines refused since the last one
  // that was let through.
  bool ShouldLog(size_t* held_back);

  // " (N more since the last line)" for N lines held back; empty for none.
  static std::string HeldBack(size_t count);

 private:
  const TimeDelta interval_;
  std::mutex lock_;
  TimeTicks last_logged_;
  size_t held_back_ = 0;
};

}  // namespace base

#endif  // BASE_LOG_RATE_LIMITER_H_
