/*
 * Checks the time types through tables and round trips: saturation, unit conversion, calendar
 * fields, time zones and clock overrides. Expected values are mostly built with the same
 * factories, with literal numbers where the representation itself matters. Two tests change
 * process-wide state, the TZ variable and the clock overrides, and each puts it back before it
 * ends.
 */
#include "base/time/time.h"

#include <stdlib.h>

#include <cmath>
#include <sstream>

#include "base/time/default_clock.h"
#include "base/time/time_override.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Covers both ways to reach infinity, from an infinite operand and from finite operands that
// overflow.
TEST(TimeDeltaTest, SaturatesInsteadOfWrapping) {
  struct Case {
    const char* name;
    TimeDelta got;
    TimeDelta want;
  } cases[] = {
      {"max+1", TimeDelta::Max() + Microseconds(1), TimeDelta::Max()},
      {"min-1", TimeDelta::Min() - Microseconds(1), TimeDelta::Min()},
      {"-max", -TimeDelta::Max(), TimeDelta::Min()},
      {"finite overflow", TimeDelta::FiniteMax() + TimeDelta::FiniteMax(),
       TimeDelta::Max()},
      {"mul overflow", Days(1) * std::numeric_limits<int64_t>::max(),
       TimeDelta::Max()},
      {"neg mul overflow", Days(-1) * std::numeric_limits<int64_t>::max(),
       TimeDelta::Min()},
      {"max*2", TimeDelta::Max() * 2, TimeDelta::Max()},
      {"max/2 stays inf", TimeDelta::Max() / 2, TimeDelta::Max()},
      {"div by zero", Seconds(1) / 0, TimeDelta::Max()},
      {"seconds overflow", Seconds(std::numeric_limits<int64_t>::max()),
       TimeDelta::Max()},
      {"plain sum", Seconds(1) + Milliseconds(500), Microseconds(1500000)},
      {"double", Seconds(1) * 0.5, Milliseconds(500)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.name;
  // An infinite span pushes either kind of point to its own Max(), whatever the clock reads.
  EXPECT_EQ(Time::Max(), Time::Now() + TimeDelta::Max());
  EXPECT_EQ(TimeTicks::Max(), TimeTicks::Now() + TimeDelta::Max());
}

TEST(TimeDeltaTest, ConversionsAndOutput) {
  EXPECT_EQ(1.5, Milliseconds(1500).InSecondsF());
  // Truncation, not rounding: 1999 ms is still one whole second.
  EXPECT_EQ(1, Milliseconds(1999).InSeconds());
  EXPECT_EQ(2, Microseconds(1001).InMillisecondsRoundedUp());
  EXPECT_EQ(90, Hours(1).InMinutes() + 30);
  EXPECT_EQ(std::numeric_limits<int64_t>::max(),
            TimeDelta::Max().InMilliseconds());
  EXPECT_TRUE(std::isinf(TimeDelta::Max().InSecondsF()));
  std::ostringstream os;
  os << Milliseconds(2500);
  EXPECT_EQ("2.5 s", os.str());
}

TEST(TimeTest, TimeTAndDoubleRoundTrip) {
  EXPECT_TRUE(Time::FromTimeT(0).is_null());
  EXPECT_EQ(0, Time().ToTimeT());
  EXPECT_EQ(Time::UnixEpoch() + Seconds(1700000000),
            Time::FromTimeT(1700000000));
  EXPECT_EQ(1700000000, Time::FromTimeT(1700000000).ToTimeT());
  // A quarter second is exact in binary, so comparing doubles for equality works here.
  EXPECT_EQ(1700000000.25, Time::FromDoubleT(1700000000.25).ToDoubleT());
  EXPECT_TRUE(Time::FromDoubleT(0).is_null());
  EXPECT_EQ(1700000000123, Time::FromJavaTime(1700000000123).ToJavaTime());
  // Internal value counts from 1601.
  EXPECT_EQ(11644473600000000, Time::UnixEpoch().ToInternalValue());
  // Before the epoch, whole seconds round down.
  EXPECT_EQ(-2, (Time::UnixEpoch() - Milliseconds(1500)).ToTimeT());
}

TEST(TimeTest, UTCExplodeAndBack) {
  struct Case {
    // dow is the expected weekday, counted from Sunday as 0.
    int year, month, dow, day, hour, minute, second, ms;
  } cases[] = {
      {1970, 1, 4, 1, 0, 0, 0, 1},  {2024, 2, 4, 29, 23, 59, 59, 999},
      {1601, 1, 1, 1, 0, 0, 0, 0},  {1969, 12, 3, 31, 23, 59, 59, 500},
      {0, 1, 6, 1, 0, 0, 0, 0},     {9999, 12, 5, 31, 23, 59, 59, 999},
      {2000, 3, 3, 1, 12, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Time::Exploded e{c.year, c.month,  c.dow,    c.day,
                     c.hour, c.minute, c.second, c.ms};
    // The 1601 row produces a null Time even though it succeeds, so success is judged by the
    // return value and not by t.
    Time t;
    ASSERT_TRUE(Time::FromUTCExploded(e, &t)) << c.year;
    Time::Exploded back;
    t.UTCExplode(&back);
    EXPECT_EQ(c.year, back.year);
    EXPECT_EQ(c.month, back.month);
    // FromUTCExploded() ignores the weekday it is given, so this value is computed afresh from the
    // date.
    EXPECT_EQ(c.dow, back.day_of_week) << c.year;
    EXPECT_EQ(c.day, back.day_of_month);
    EXPECT_EQ(c.hour, back.hour);
    EXPECT_EQ(c.minute, back.minute);
    EXPECT_EQ(c.second, back.second);
    EXPECT_EQ(c.ms, back.millisecond);
  }
}

TEST(TimeTest, FromExplodedRefusesInsteadOfClamping) {
  struct Case {
    const char* name;
    Time::Exploded e;
  } cases[] = {
      {"feb 30", {2023, 2, 0, 30, 0, 0, 0, 0}},
      {"feb 29 non-leap", {2023, 2, 0, 29, 0, 0, 0, 0}},
      {"month 13", {2023, 13, 0, 1, 0, 0, 0, 0}},
      {"hour 24", {2023, 1, 0, 1, 24, 0, 0, 0}},
      {"year 10000", {10000, 1, 0, 1, 0, 0, 0, 0}},
      {"year -1", {-1, 1, 0, 1, 0, 0, 0, 0}},
      {"ms 1000", {2023, 1, 0, 1, 0, 0, 0, 1000}},
  };
  for (const Case& c : cases) {
    // Starts from a non-null value so that the is_null() check shows the refused calls cleared it.
    Time t = Time::Now();
    EXPECT_FALSE(Time::FromUTCExploded(c.e, &t)) << c.name;
    EXPECT_FALSE(Time::FromLocalExploded(c.e, &t)) << c.name;
    EXPECT_TRUE(t.is_null()) << c.name;
  }
}

TEST(TimeTest, LocalExplodeFollowsTimeZone) {
  const char* old_tz = getenv("TZ");
  // Copied because setenv may invalidate the string that getenv returned.
  std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC+2", 1);  // POSIX: two hours behind UTC.
  // localtime_r need not reread TZ by itself, so tzset makes the new zone take effect.
  tzset();
  Time t;
  // The weekday 0 does not match this date, which is allowed because only its range is checked.
  ASSERT_TRUE(Time::FromUTCExploded({2024, 6, 0, 15, 12, 0, 0, 0}, &t));
  Time::Exploded local;
  t.LocalExplode(&local);
  // 12:00 UTC minus two hours is 10:00 local time.
  EXPECT_EQ(10, local.hour);
  Time back;
  EXPECT_TRUE(Time::FromLocalExploded(local, &back));
  EXPECT_EQ(t, back);
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Applies the restored zone, so later tests in this process do not keep the shifted one.
  tzset();
}

// Plain functions, because the overrides take function pointers and cannot hold captured state.
Time FixedTime() { return Time::UnixEpoch() + Days(1); }
TimeTicks FixedTicks() { return TimeTicks() + Seconds(5); }

TEST(TimeTest, NowFollowsOverride) {
  {
    // The inner block ends the override's lifetime before the last check.
    subtle::ScopedTimeClockOverrides overrides(&FixedTime, &FixedTicks);
    EXPECT_EQ(FixedTime(), Time::Now());
    // A clock object obtained through DefaultClock must follow the override as well.
    EXPECT_EQ(FixedTime(), DefaultClock::GetInstance()->Now());
    EXPECT_EQ(FixedTicks(), TimeTicks::Now());
  }
  // With the override gone, the system clock answers again, and it is not expected to read January
  // 2, 1970.
  EXPECT_NE(FixedTime(), Time::Now());
}

}  // namespace
}  // namespace base
