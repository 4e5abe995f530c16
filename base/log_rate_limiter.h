// Spacing of log lines that a peer can provoke at will (one per refused
// request, say): at most one line (or |burst| lines) per interval gets
// through, and the first line of the next interval can tell how many were
// held back since the one before, so that the log keeps the fact without
// the flood.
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
  // An interval starts with the first line let through after the last one
  // ended; up to |burst| lines get through in it.
  explicit LogRateLimiter(TimeDelta interval, size_t burst = 1);

  // True when a line may be written now (the first always may);
  // |*held_back| is then the number of lines refused since the last one
  // that was let through.
  bool ShouldLog(size_t* held_back);

  // " (N more since the last line)" for N lines held back; empty for none.
  static std::string HeldBack(size_t count);

 private:
  const TimeDelta interval_;
  const size_t burst_;
  std::mutex lock_;
  TimeTicks interval_start_;
  size_t logged_in_interval_ = 0;
  size_t held_back_ = 0;
};

}  // namespace base

#endif  // BASE_LOG_RATE_LIMITER_H_
