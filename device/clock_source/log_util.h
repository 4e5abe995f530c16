// Logging helpers shared by the clock code and the rest of the system.

#ifndef DEVICE_CLOCK_SOURCE_LOG_UTIL_H_
#define DEVICE_CLOCK_SOURCE_LOG_UTIL_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel {

// Whether personal data (addresses, identifiers) may appear in log lines,
// written as "[PII](value)"; when false callers write "[REDACTED]" or leave
// the line out. Nothing sets it, so it is false for the whole run.
bool IsPiiLoggingEnabled();

// |value| for a log line: "[PII](value)" when personal data may be logged,
// else "[REDACTED]".
std::string PiiForLog(std::string_view value);

// True for the first |n| calls on |counter| (a per-call-site static, 0 at
// start), false from then on; the counter stops at |n|. Concurrent callers
// may let a few more lines through.
bool ShouldLogFirstN(std::atomic<int>* counter, int n);

// Rate limiting of log lines by the monotonic clock in milliseconds: Init
// stores now in |*next_ms| and returns it; Should is true (and moves
// |*next_ms| to now + seconds) once now is later than |*next_ms|.
int64_t InitLogEveryNSeconds(int64_t* next_ms);
bool ShouldLogEveryNSeconds(int64_t* next_ms, double seconds);

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_LOG_UTIL_H_
