/*
 * Checks the duration parser against one table of accepted and refused strings, comparing the
 * complete optional each time.
 */
#include "base/time/time_delta_from_string.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(TimeDeltaFromStringTest, Table) {
  struct Case {
    const char* in;
    // An empty optional means the string must be refused.
    std::optional<TimeDelta> want;
  } cases[] = {
      {"0", TimeDelta()},
      {"-0", TimeDelta()},
      {"5s", Seconds(5)},
      {"+5s", Seconds(5)},
      {"-2m30s", -(Minutes(2) + Seconds(30))},
      {"1.5h", Minutes(90)},
      {".5s", Milliseconds(500)},
      {"5.s", Seconds(5)},
      {"300ms", Milliseconds(300)},
      {"10us", Microseconds(10)},
      {"1500ns", Microseconds(1)},
      {"1h2m3s4ms5us",
       Hours(1) + Minutes(2) + Seconds(3) + Milliseconds(4) + Microseconds(5)},
      {"0.000001s", Microseconds(1)},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"5", std::nullopt},
      {"s", std::nullopt},
      {".s", std::nullopt},
      {"5x", std::nullopt},
      {"5 s", std::nullopt},
      {"1d", std::nullopt},
      {"99999999999999999999h", std::nullopt},
  };
  // Printing the input in quotes identifies the failing row, even for the empty string. "1500ns"
  // expects 1 us because the remainder is dropped.
  for (const Case& c : cases)
    EXPECT_EQ(c.want, TimeDeltaFromString(c.in)) << '"' << c.in << '"';
}

}  // namespace
}  // namespace base
