// Replaces Time::Now() and TimeTicks::Now() process-wide, for tests that run
// on a mock clock. Only one override may be active at a time.

#ifndef BASE_TIME_TIME_OVERRIDE_H_
#define BASE_TIME_TIME_OVERRIDE_H_

#include "base/time/time.h"

namespace base {

using TimeNowFunction = Time (*)();
using TimeTicksNowFunction = TimeTicks (*)();

namespace subtle {

// While alive, Now() calls go to the given functions (null keeps the real
// clock for that type).
class ScopedTimeClockOverrides {
 public:
  ScopedTimeClockOverrides(TimeNowFunction time_override,
                           TimeTicksNowFunction time_ticks_override);
  ScopedTimeClockOverrides(const ScopedTimeClockOverrides&) = delete;
  ScopedTimeClockOverrides& operator=(const ScopedTimeClockOverrides&) = delete;
  ~ScopedTimeClockOverrides();
};

// The real clocks, whatever override is in place.
Time TimeNowIgnoringOverride();
TimeTicks TimeTicksNowIgnoringOverride();

}  // namespace subtle
}  // namespace base

#endif  // BASE_TIME_TIME_OVERRIDE_H_
