#include "device/clock_source/log_util.h"

#include "base/time/time.h"

namespace ondrel {
namespace {

constexpr bool kPiiLoggingEnabled = false;

int64_t NowInMilliseconds() {
  return (base::TimeTicks::Now() - base::TimeTicks()).InMilliseconds();
}

}  // namespace

bool IsPiiLoggingEnabled() { return kPiiLoggingEnabled; }

std::string PiiForLog(std::string_view value) {
  if (!IsPiiLoggingEnabled()) return "[REDACTED]";
  return "[PII](" + std::string(value) + ")";
}

bool ShouldLogFirstN(std::atomic<int>* counter, int n) {
  const int old = counter->load(std::memory_order_relaxed);
  if (old >= n) return false;
  counter->fetch_add(1, std::memory_order_relaxed);
  return true;
}

int64_t InitLogEveryNSeconds(int64_t* next_ms) {
  *next_ms = NowInMilliseconds();
  return *next_ms;
}

bool ShouldLogEveryNSeconds(int64_t* next_ms, double seconds) {
  const int64_t now = NowInMilliseconds();
  if (now <= *next_ms) return false;
  *next_ms = now + static_cast<int64_t>(seconds * 1000);
  return true;
}

}  // namespace ondrel
