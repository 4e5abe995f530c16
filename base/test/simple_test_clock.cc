/*
 * Implements two manually driven clocks, one for wall time and one for ticks. Each guards its
 * single value with its own lock, so other threads can read it while a test moves it.
 */
#include "base/test/simple_test_clock.h"

#include "base/check.h"
#include "base/test/simple_test_tick_clock.h"

namespace base {

Time SimpleTestClock::Now() const {
  AutoLock lock(lock_);
  return now_;
}

void SimpleTestClock::Advance(TimeDelta delta) {
  AutoLock lock(lock_);
  now_ += delta;
}

void SimpleTestClock::SetNow(Time now) {
  AutoLock lock(lock_);
  now_ = now;
}

SimpleTestTickClock::SimpleTestTickClock()
    : now_ticks_(TimeTicks() + Microseconds(1)) {}

TimeTicks SimpleTestTickClock::NowTicks() const {
  AutoLock lock(lock_);
  return now_ticks_;
}

void SimpleTestTickClock::Advance(TimeDelta delta) {
  // The wall clock's Advance() has no such check and accepts a negative delta.
  CHECK(!delta.is_negative()) << "ticks never go back";
  AutoLock lock(lock_);
  now_ticks_ += delta;
}

void SimpleTestTickClock::SetNowTicks(TimeTicks ticks) {
  AutoLock lock(lock_);
  now_ticks_ = ticks;
}

}  // namespace base
