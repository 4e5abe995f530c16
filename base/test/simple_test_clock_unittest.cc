/*
 * Checks where both clocks start and that they move by exactly the amounts asked for.
 */
#include "base/test/simple_test_clock.h"

#include "base/test/simple_test_tick_clock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(SimpleTestClockTest, MovesOnlyWhenTold) {
  SimpleTestClock clock;
  EXPECT_TRUE(clock.Now().is_null());
  clock.SetNow(Time::UnixEpoch());
  clock.Advance(Seconds(3));
  EXPECT_EQ(Time::UnixEpoch() + Seconds(3), clock.Now());

  SimpleTestTickClock ticks;
  EXPECT_FALSE(ticks.NowTicks().is_null());
  // Ticks start at a non-null value, so the test compares a difference, not an absolute time.
  const TimeTicks start = ticks.NowTicks();
  ticks.Advance(Milliseconds(5));
  EXPECT_EQ(Milliseconds(5), ticks.NowTicks() - start);
}

}  // namespace
}  // namespace base
