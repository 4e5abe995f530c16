// Logging helpers shared by the clock code and the rest of the system.

#ifndef DEVICE_CLOCK_SOURCE_LOG_UTIL_H_
#define DEVICE_CLOCK_SOURCE_LOG_UTIL_H_

namespace ondrel {

// Whether personal data (addresses, identifiers) may appear in log lines,
// written as "[PII](value)"; when false callers write "[REDACTED]" or leave
// the line out. Nothing sets it, so it is false for the whole run.
bool IsPiiLoggingEnabled();

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_LOG_UTIL_H_
