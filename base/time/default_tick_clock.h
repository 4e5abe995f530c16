// The TickClock that reads TimeTicks::Now() (and so follows mock time).

#ifndef BASE_TIME_DEFAULT_TICK_CLOCK_H_
#define BASE_TIME_DEFAULT_TICK_CLOCK_H_

#include "base/time/tick_clock.h"

namespace base {

class DefaultTickClock : public TickClock {
 public:
  TimeTicks NowTicks() const override;
  // A process-wide instance that is never destroyed.
  static const DefaultTickClock* GetInstance();
};

}  // namespace base

#endif  // BASE_TIME_DEFAULT_TICK_CLOCK_H_
