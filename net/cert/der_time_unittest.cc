/*
 * Tests the two time parsers, the ordering and the calendar conversion. The parser tests are
 * tables of text, expected outcome and expected fields, with the fields compared for accepted rows
 * alone. Many rejected rows differ from a valid time in a single respect, which ties the failure
 * to one rule.
 */
#include "net/cert/der_time.h"

#include <string>

#include "gtest/gtest.h"

namespace net {
namespace {

DerSpan Text(const char* text) { return DerSpan(std::string_view(text)); }

// Performs no range check, so tests can also build dates that do not exist, such as 30 February.
DerTime MakeTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hours,
                 uint8_t minutes, uint8_t seconds) {
  DerTime time;
  time.year = year;
  time.month = month;
  time.day = day;
  time.hours = hours;
  time.minutes = minutes;
  time.seconds = seconds;
  return time;
}

// The first two rows sit on either side of the century split: 49 gives 2049 and 50 gives 1950.
// Year 00 becomes 2000, a leap year because 400 divides it.
TEST(DerTimeTest, ParsesUtcTime) {
  struct Case {
    const char* text;
    bool ok;
    DerTime time;
  } cases[] = {
      {"491231235959Z", true, MakeTime(2049, 12, 31, 23, 59, 59)},
      {"500101000000Z", true, MakeTime(1950, 1, 1, 0, 0, 0)},
      {"000229000000Z", true, MakeTime(2000, 2, 29, 0, 0, 0)},
      {"010229000000Z", false, {}},  // 2001 is not a leap year.
      {"991231235960Z", true, MakeTime(1999, 12, 31, 23, 59, 60)},
      {"991231235961Z", false, {}},
      {"990431000000Z", false, {}},
      {"991301000000Z", false, {}},
      {"990100000000Z", false, {}},
      {"990101240000Z", false, {}},
      {"990101006000Z", false, {}},
      {"9901010000Z", false, {}},  // No seconds.
      {"990101000000", false, {}},
      {"990101000000Z0", false, {}},
      {"990101000000+0100", false, {}},
      {"99010100000aZ", false, {}},
      {"9901010000 0Z", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DerTime time;
    ASSERT_EQ(c.ok, ParseUtcTimeValue(Text(c.text), &time));
    if (c.ok) {
      EXPECT_EQ(c.time, time);
    }
  }
}

// Four year digits are taken as they stand. The two-digit form 231231235959Z is therefore read as
// year 2312, month 31, day 23, 59 hours and 59 minutes, and fails when the seconds begin with Z.
TEST(DerTimeTest, ParsesGeneralizedTime) {
  struct Case {
    const char* text;
    bool ok;
    DerTime time;
  } cases[] = {
      {"20491231235959Z", true, MakeTime(2049, 12, 31, 23, 59, 59)},
      {"99991231235959Z", true, MakeTime(9999, 12, 31, 23, 59, 59)},
      {"00000101000000Z", true, MakeTime(0, 1, 1, 0, 0, 0)},
      {"20000229000000Z", true, MakeTime(2000, 2, 29, 0, 0, 0)},
      {"19000229000000Z", false, {}},  // 1900 is not a leap year.
      {"20240229000000Z", true, MakeTime(2024, 2, 29, 0, 0, 0)},
      {"20230229000000Z", false, {}},
      {"20231131000000Z", false, {}},
      {"20231231235960Z", true, MakeTime(2023, 12, 31, 23, 59, 60)},
      {"20231231235961Z", false, {}},
      {"20231231235959.5Z", false, {}},
      {"20231231235959+0000", false, {}},
      {"20231231235959-0100", false, {}},
      {"202312312359Z", false, {}},
      {"231231235959Z", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DerTime time;
    ASSERT_EQ(c.ok, ParseGeneralizedTimeValue(Text(c.text), &time));
    if (c.ok) {
      EXPECT_EQ(c.time, time);
    }
  }
}

TEST(DerTimeTest, OrdersFieldByField) {
  const DerTime base = MakeTime(2020, 6, 15, 12, 30, 30);
  // Each entry is later than the base in one field, and any fields after that one are smaller. A
  // comparison that gave a lower field too much weight would get these wrong.
  const DerTime later[] = {
      MakeTime(2021, 1, 1, 0, 0, 0),    MakeTime(2020, 7, 1, 0, 0, 0),
      MakeTime(2020, 6, 16, 0, 0, 0),   MakeTime(2020, 6, 15, 13, 0, 0),
      MakeTime(2020, 6, 15, 12, 31, 0), MakeTime(2020, 6, 15, 12, 30, 31),
  };
  for (const DerTime& other : later) {
    EXPECT_TRUE(DerTimeLess(base, other));
    EXPECT_FALSE(DerTimeLess(other, base));
  }
  EXPECT_FALSE(DerTimeLess(base, base));
  EXPECT_TRUE(base == MakeTime(2020, 6, 15, 12, 30, 30));
}

TEST(DerTimeTest, ConvertsToAndFromCalendarTime) {
  const DerTime time = MakeTime(2021, 3, 4, 5, 6, 7);
  base::Time calendar;
  ASSERT_TRUE(DerTimeToCalendar(time, &calendar));
  // Midnight on 4 March 2021 UTC is 1614816000, and 05:06:07 adds 18367 seconds.
  EXPECT_EQ(1614834367, calendar.ToTimeT());

  DerTime back;
  // With 999 milliseconds added, rounding to the nearest second would give 8 and not 7.
  ASSERT_TRUE(CalendarToDerTime(calendar + base::Milliseconds(999), &back));
  EXPECT_EQ(time, back);  // Milliseconds are dropped.

  // A date that does not exist is refused, not clamped.
  base::Time unused;
  EXPECT_FALSE(DerTimeToCalendar(MakeTime(2021, 2, 30, 0, 0, 0), &unused));

  // Beyond the breakdown's range.
  DerTime out_of_range;
  EXPECT_FALSE(CalendarToDerTime(base::Time::Max(), &out_of_range));
}

}  // namespace
}  // namespace net
