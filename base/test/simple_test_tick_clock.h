// A TickClock whose time moves only when the test says so.

#ifndef BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_
#define BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_

#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"

namespace base {

// Starts at a non-null TimeTicks so that "unset" checks do not trip.
// Thread-safe.
class SimpleTestTickClock : public TickClock {
 public:
  SimpleTestTickClock();
  TimeTicks NowTicks() const override;
  void Advance(TimeDelta delta);
  void SetNowTicks(TimeTicks ticks);

 private:
  mutable Lock lock_;
  TimeTicks now_ticks_;
};

}  // namespace base

#endif  // BASE_TEST_SIMPLE_TEST_TICK_CLOCK_H_
