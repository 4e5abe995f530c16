/*
 * Parses the text of certificate times into DerTime and converts DerTime to and from base::Time.
 * Both public parsers go through ParseTimeValue, which reads the year and hands the same cursor on
 * for the fixed-width rest. The range check comes last, once all fields are known. The parsers
 * fill a local value first, so the caller's time is unchanged when they fail.
 */
#include "net/cert/der_time.h"

#include <tuple>

#include "net/cert/byte_cursor.h"

namespace net {
namespace {

// Reads |count| decimal digits; any other character fails.
bool ReadDigits(ByteCursor* cursor, int count, unsigned* value) {
  unsigned result = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t c = 0;
    if (!cursor->ReadByte(&c) || c < '0' || c > '9') {
      return false;
    }
    // Callers ask for two or four digits, so the result stays at 9999 or less and also fits the
    // 16-bit year.
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

// Month, day, hours, minutes, seconds, 'Z' and the end of input.
bool ReadRestOfTime(ByteCursor* cursor, DerTime* time) {
  unsigned fields[5] = {};
  for (unsigned& field : fields) {
    if (!ReadDigits(cursor, 2, &field)) {
      return false;
    }
  }
  uint8_t zone = 0;
  // Checking for leftover input here rejects text such as 990101000000Z0.
  if (!cursor->ReadByte(&zone) || zone != 'Z' || cursor->HasMore()) {
    return false;
  }
  time->month = static_cast<uint8_t>(fields[0]);
  time->day = static_cast<uint8_t>(fields[1]);
  time->hours = static_cast<uint8_t>(fields[2]);
  time->minutes = static_cast<uint8_t>(fields[3]);
  time->seconds = static_cast<uint8_t>(fields[4]);
  return time->IsInRange();
}

bool IsLeapYear(unsigned year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// A UTCTime (two year digits, 1950..2049) or GeneralizedTime (four) value.
bool ParseTimeValue(DerSpan contents, int year_digits, DerTime* time) {
  ByteCursor cursor(contents);
  unsigned year = 0;
  DerTime result;
  if (!ReadDigits(&cursor, year_digits, &year)) {
    return false;
  }
  if (year_digits == 2) {
    // 49 becomes 2049 and 50 becomes 1950.
    year = year < 50 ? 2000 + year : 1900 + year;
  }
  // The year must be stored before the next call, whose range check needs it to tell whether
  // February has 29 days.
  result.year = static_cast<uint16_t>(year);
  if (!ReadRestOfTime(&cursor, &result)) {
    return false;
  }
  *time = result;
  return true;
}

}  // namespace

bool DerTime::IsInRange() const {
  // The day's upper limit is left to the end because it depends on the month.
  if (month < 1 || month > 12 || day < 1 || hours > 23 || minutes > 59 ||
      seconds > 60) {
    return false;
  }
  unsigned days_in_month = 31;
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      days_in_month = 30;
      break;
    case 2:
      days_in_month = IsLeapYear(year) ? 29 : 28;
      break;
    default:
      break;
  }
  return day <= days_in_month;
}

bool ParseUtcTimeValue(DerSpan contents, DerTime* time) {
  return ParseTimeValue(contents, 2, time);
}

bool ParseGeneralizedTimeValue(DerSpan contents, DerTime* time) {
  return ParseTimeValue(contents, 4, time);
}

bool DerTimeLess(const DerTime& a, const DerTime& b) {
  // Compares from year down to seconds, and a later field counts only when the earlier ones are
  // equal.
  return std::tie(a.year, a.month, a.day, a.hours, a.minutes, a.seconds) <
         std::tie(b.year, b.month, b.day, b.hours, b.minutes, b.seconds);
}

bool DerTimeToCalendar(const DerTime& time, base::Time* calendar) {
  base::Time::Exploded exploded;
  exploded.year = time.year;
  exploded.month = time.month;
  exploded.day_of_week = 0;
  exploded.day_of_month = time.day;
  exploded.hour = time.hours;
  exploded.minute = time.minutes;
  exploded.second = time.seconds;
  exploded.millisecond = 0;
  return base::Time::FromUTCExploded(exploded, calendar);
}

bool CalendarToDerTime(base::Time calendar, DerTime* time) {
  base::Time::Exploded exploded;
  calendar.UTCExplode(&exploded);
  // UTCExplode has no return value, so a time it cannot break down shows up as invalid fields.
  // They must be checked before the narrowing casts below.
  if (!exploded.HasValidValues()) {
    return false;
  }
  time->year = static_cast<uint16_t>(exploded.year);
  time->month = static_cast<uint8_t>(exploded.month);
  time->day = static_cast<uint8_t>(exploded.day_of_month);
  time->hours = static_cast<uint8_t>(exploded.hour);
  time->minutes = static_cast<uint8_t>(exploded.minute);
  time->seconds = static_cast<uint8_t>(exploded.second);
  return true;
}

}  // namespace net
