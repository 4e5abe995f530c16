/*
 * Decides whether a log line is due, from a counter or a time that the caller owns, and masks
 * personal data.
 */
#include "device/clock_source/log_util.h"

#include "base/numerics/safe_conversions.h"
#include "base/time/time.h"

namespace ondrel {
namespace {

constexpr bool kPiiLoggingEnabled = false;

}  // namespace

bool ShouldLogEveryN(std::atomic<int>* counter, int n) {
  // Returns before the remainder below, which would divide by zero.
  if (n == 0) return false;
  // The atomic add hands racing callers different old values, so relaxed order is enough; for n =
  // 10 the old values 0, 10 and 20 pass.
  const int old = counter->fetch_add(1, std::memory_order_relaxed);
  return old % n == 0;
}

bool ShouldLogFirstN(std::atomic<int>* counter, int n) {
  const int old = counter->load();
  // A counter that has reached n stays there instead of growing with further calls.
  if (old < n) counter->fetch_add(1);
  return old < n;
}

int64_t SteadyClockNowMs() {
  // Counts from the zero TimeTicks and drops the fraction of a millisecond.
  return (base::TimeTicks::Now() - base::TimeTicks()).InMilliseconds();
}

int64_t InitLogEveryNSeconds(int64_t* next_ms) {
  *next_ms = SteadyClockNowMs();
  return *next_ms;
}

bool ShouldLogEveryNSeconds(int64_t* next_ms, double seconds) {
  const int64_t now = SteadyClockNowMs();
  if (now <= *next_ms) return false;
  *next_ms = base::saturated_cast<int64_t>(seconds * 1000 +
                                           static_cast<double>(now));
  return true;
}

bool IsPiiLoggingEnabled() { return kPiiLoggingEnabled; }

std::string PiiForLog(std::string_view value) {
  if (!IsPiiLoggingEnabled()) return "[REDACTED]";
  return "[PII](" + std::string(value) + ")";
}

}  // namespace ondrel
