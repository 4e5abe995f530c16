// A Clock and a TickClock whose time moves only when the test says so.

#ifndef BASE_TEST_SIMPLE_TEST_CLOCK_H_
#define BASE_TEST_SIMPLE_TEST_CLOCK_H_

#include "base/synchronization/lock.h"
#include "base/time/clock.h"

namespace base {

// Starts at the null Time. Thread-safe.
class SimpleTestClock : public Clock {
 public:
  Time Now() const override;
  void Advance(TimeDelta delta);
  void SetNow(Time now);

 private:
  mutable Lock lock_;
  Time now_;
};

}  // namespace base

#endif  // BASE_TEST_SIMPLE_TEST_CLOCK_H_
