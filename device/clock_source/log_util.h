// Logging helpers shared by the clock code and the rest of the system: log
// throttles whose state each call site keeps in a function-local static,
// and the switch that keeps personal data out of log lines.
//
//   static std::atomic<int> counter{0};
//   if (ShouldLogEveryN(&counter, 10)) LOG(WARNING) << "...";

#ifndef DEVICE_CLOCK_SOURCE_LOG_UTIL_H_
#define DEVICE_CLOCK_SOURCE_LOG_UTIL_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel {

// True on the 1st, (n+1)th, (2n+1)th, ... call with |counter|; always false
// (and the counter untouched) when n is 0.
bool ShouldLogEveryN(std::atomic<int>* counter, int n);

// True for the first n calls with |counter|, false afterwards. The read and
// the increment are separate atomic steps, so callers racing on one counter
// may let a few more than n through.
bool ShouldLogFirstN(std::atomic<int>* counter, int n);

// The monotonic clock in whole milliseconds (it follows mock time in
// tests).
int64_t SteadyClockNowMs();

// Rate limiting by the monotonic clock, for a call site on one sequence:
// Init stores now in |*next_ms| and returns it; Should is true (and moves
// |*next_ms| to now + seconds) once now is later than |*next_ms|.
int64_t InitLogEveryNSeconds(int64_t* next_ms);
bool ShouldLogEveryNSeconds(int64_t* next_ms, double seconds);

// Whether personal data (addresses, identifiers) may appear in log lines,
// written as "[PII](value)"; when false callers write "[REDACTED]" or leave
// the line out. Nothing sets it, so it is false for the whole run.
bool IsPiiLoggingEnabled();

// |value| for a log line: "[PII](value)" when personal data may be logged,
// else "[REDACTED]".
std::string PiiForLog(std::string_view value);

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_LOG_UTIL_H_
