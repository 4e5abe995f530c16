// The Clock that reads Time::Now() (and so follows mock time in tests).

#ifndef BASE_TIME_DEFAULT_CLOCK_H_
#define BASE_TIME_DEFAULT_CLOCK_H_

#include "base/time/clock.h"

namespace base {

class DefaultClock : public Clock {
 public:
  Time Now() const override;
  // A process-wide instance that is never destroyed.
  static DefaultClock* GetInstance();
};

}  // namespace base

#endif  // BASE_TIME_DEFAULT_CLOCK_H_
