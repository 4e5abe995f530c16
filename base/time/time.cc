/*
 * Converts between the microsecond counts held by the time types and the forms the platform uses:
 * time_t, timeval, timespec, doubles and calendar fields. Splitting a wall-clock value into whole
 * units first shifts the 1601-based count to a Unix-based one with UnixMicros(), then divides with
 * FloorDiv(), so instants before 1970 still leave non-negative remainders. Both Now() functions
 * read a process-wide function pointer and fall back to the system clock when it is null.
 * ScopedTimeClockOverrides sets these two pointers and clears them again.
 */
#include "base/time/time.h"

#include <atomic>
#include <cmath>
#include <ostream>

#include "base/check.h"
#include "base/time/time_override.h"

namespace base {

namespace {

// Null means the real clock. Atomic because Now() may run on other threads while a test installs
// or removes an override.
std::atomic<TimeNowFunction> g_time_now{nullptr};
std::atomic<TimeTicksNowFunction> g_time_ticks_now{nullptr};

// C++ division truncates toward zero, so a nonzero remainder with differing signs needs one step
// down: -1500000 / 1000000 gives -1 and is corrected to -2.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the year's end.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // March-based months repeat a 153-day pattern every five months, which this integer formula
  // reproduces. January 1 gives (153 * 10 + 2) / 5 + 1 - 1 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days. For 1970-01-01, era 4 and doe 135080 give 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil(), using the same March-based year. Day 0 gives era 4, yoe 369, doy 306
// and mp 10, hence January 1, and the January/February correction turns 1969 into 1970.
void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days accumulated so far, so that dividing by 365 cannot run ahead into the
  // next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// m must be 1 to 12, since it indexes the table; callers run HasValidValues() first. 2000 is a
// leap year, 1900 is not.
int DaysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return (m == 2 && leap) ? 29 : kDays[m - 1];
}

// Whole units of a span as an int; infinities map to the int extremes.
int InWholeUnits(int64_t us, int64_t us_per_unit) {
  // Infinities are caught before the division, which would otherwise turn them into ordinary large
  // counts.
  if (us == std::numeric_limits<int64_t>::max())
    return std::numeric_limits<int>::max();
  if (us == std::numeric_limits<int64_t>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(us / us_per_unit);
}

// Microseconds since the Unix epoch of a Time.
int64_t UnixMicros(int64_t windows_us) {
  return windows_us - Time::kTimeTToMicrosecondsOffset;
}

}  // namespace

// --- TimeDelta ---

TimeDelta TimeDelta::FromTimeSpec(const timespec& ts) {
  // Nanoseconds are cut to whole microseconds before the sum, so 1999 ns adds 1 us.
  return Seconds(ts.tv_sec) + Nanoseconds(ts.tv_nsec);
}

timespec TimeDelta::ToTimeSpec() const {
  // Negative spans become zero, which keeps tv_nsec within 0 to 999999999. 1500000 us gives 1 s
  // and 500000000 ns.
  if (us_ <= 0) return timespec{0, 0};
  timespec ts;
  ts.tv_sec = static_cast<time_t>(us_ / kMicrosecondsPerSecond);
  ts.tv_nsec = static_cast<long>((us_ % kMicrosecondsPerSecond) *
                                 kNanosecondsPerMicrosecond);
  return ts;
}

int TimeDelta::InDays() const {
  return InWholeUnits(us_, kMicrosecondsPerDay);
}

int TimeDelta::InHours() const {
  return InWholeUnits(us_, kMicrosecondsPerHour);
}

int TimeDelta::InMinutes() const {
  return InWholeUnits(us_, kMicrosecondsPerMinute);
}

double TimeDelta::InSecondsF() const {
  // Max() and Min() are sentinels, so they become real floating-point infinities instead of a huge
  // number of seconds.
  if (is_inf())
    return is_max() ? std::numeric_limits<double>::infinity()
                    : -std::numeric_limits<double>::infinity();
  return static_cast<double>(us_) / kMicrosecondsPerSecond;
}

int64_t TimeDelta::InSeconds() const {
  return is_inf() ? us_ : us_ / kMicrosecondsPerSecond;
}

double TimeDelta::InMillisecondsF() const {
  if (is_inf())
    return is_max() ? std::numeric_limits<double>::infinity()
                    : -std::numeric_limits<double>::infinity();
  return static_cast<double>(us_) / kMicrosecondsPerMillisecond;
}

int64_t TimeDelta::InMilliseconds() const {
  return is_inf() ? us_ : us_ / kMicrosecondsPerMillisecond;
}

int64_t TimeDelta::InMillisecondsRoundedUp() const {
  if (is_inf()) return us_;
  const int64_t q = us_ / kMicrosecondsPerMillisecond;
  // Only a positive remainder needs the extra step, because truncation already rounds negative
  // values up: 1001 us gives 2, -1500 us gives -1.
  return (us_ % kMicrosecondsPerMillisecond > 0) ? q + 1 : q;
}

double TimeDelta::InMicrosecondsF() const {
  if (is_inf())
    return is_max() ? std::numeric_limits<double>::infinity()
                    : -std::numeric_limits<double>::infinity();
  return static_cast<double>(us_);
}

int64_t TimeDelta::InNanoseconds() const {
  // Finite spans too long for int64 nanoseconds saturate instead of wrapping.
  return is_inf()
             ? us_
             : time_internal::SaturatedMul(us_, kNanosecondsPerMicrosecond);
}

std::ostream& operator<<(std::ostream& os, TimeDelta d) {
  return os << d.InSecondsF() << " s";
}

// --- Time ---

Time Time::Now() {
  // The pointer is loaded once into f, so an override removed between the test and the call cannot
  // lead to a null call.
  if (TimeNowFunction f = g_time_now.load(std::memory_order_acquire))
    return f();
  return subtle::TimeNowIgnoringOverride();
}

Time Time::FromTimeT(time_t t) {
  // Zero stands for "not set" and maps to the null Time, not to UnixEpoch(). ToTimeT() maps null
  // back to 0.
  if (t == 0) return Time();
  if (t == std::numeric_limits<time_t>::max()) return Max();
  return UnixEpoch() + Seconds(t);
}

time_t Time::ToTimeT() const {
  if (is_null()) return 0;
  if (is_max()) return std::numeric_limits<time_t>::max();
  if (is_min()) return std::numeric_limits<time_t>::min();
  // Rounds down so that fractions before 1970 land in the earlier second: -1.5 s gives -2.
  return static_cast<time_t>(FloorDiv(UnixMicros(us_), kMicrosecondsPerSecond));
}

Time Time::FromDoubleT(double dt) {
  // Without the NaN test, NaN would become a zero span and yield the Unix epoch instead of null.
  if (dt == 0 || std::isnan(dt)) return Time();
  return UnixEpoch() + TimeDelta::FromSecondsD(dt);
}

double Time::ToDoubleT() const {
  if (is_null()) return 0;
  if (is_inf())
    return is_max() ? std::numeric_limits<double>::infinity()
                    : -std::numeric_limits<double>::infinity();
  return (*this - UnixEpoch()).InSecondsF();
}

Time Time::FromTimeVal(const timeval& tv) {
  if (tv.tv_sec == 0 && tv.tv_usec == 0) return Time();
  return UnixEpoch() + Seconds(tv.tv_sec) + Microseconds(tv.tv_usec);
}

timeval Time::ToTimeVal() const {
  if (is_null()) return timeval{0, 0};
  const int64_t us = UnixMicros(us_);
  timeval tv;
  // Rounding the seconds down keeps tv_usec in 0 to 999999: -1500000 us gives tv_sec -2 and
  // tv_usec 500000.
  tv.tv_sec = static_cast<time_t>(FloorDiv(us, kMicrosecondsPerSecond));
  tv.tv_usec = static_cast<suseconds_t>(
      us - FloorDiv(us, kMicrosecondsPerSecond) * kMicrosecondsPerSecond);
  return tv;
}

Time Time::FromTimeSpec(const timespec& ts) {
  return UnixEpoch() + TimeDelta::FromTimeSpec(ts);
}

Time Time::FromJavaTime(int64_t ms) { return UnixEpoch() + Milliseconds(ms); }

int64_t Time::ToJavaTime() const {
  if (is_null()) return 0;
  if (is_inf()) return us_;
  return FloorDiv(UnixMicros(us_), kMicrosecondsPerMillisecond);
}

// This is only a range check: February 30 passes and is caught later with DaysInMonth(). Second 60
// is refused, so leap seconds cannot be expressed.
bool Time::Exploded::HasValidValues() const {
  return year >= 0 && year <= 9999 && month >= 1 && month <= 12 &&
         day_of_week >= 0 && day_of_week <= 6 && day_of_month >= 1 &&
         day_of_month <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59 && second >= 0 && second <= 59 && millisecond >= 0 &&
         millisecond <= 999;
}

void Time::UTCExplode(Exploded* e) const {
  const int64_t us = UnixMicros(us_);
  const int64_t days = FloorDiv(us, kMicrosecondsPerDay);
  // Since days was rounded down, rem lies within one day and is never negative, so plain division
  // works for the clock fields.
  const int64_t rem = us - days * kMicrosecondsPerDay;
  int64_t year = 0;
  CivilFromDays(days, &year, &e->month, &e->day_of_month);
  e->year = static_cast<int>(year);
  // Adding 11, which is 4 + 7, keeps the sum positive when days % 7 is negative. Day 0 gives 4
  // (Thursday), day -1 gives 10 % 7 = 3 (Wednesday).
  e->day_of_week = static_cast<int>(((days % 7) + 11) % 7);  // 1970: Thursday.
  e->hour = static_cast<int>(rem / kMicrosecondsPerHour);
  e->minute = static_cast<int>((rem / kMicrosecondsPerMinute) % 60);
  e->second = static_cast<int>((rem / kMicrosecondsPerSecond) % 60);
  e->millisecond = static_cast<int>((rem / kMicrosecondsPerMillisecond) % 1000);
}

void Time::LocalExplode(Exploded* e) const {
  const int64_t us = UnixMicros(us_);
  const time_t secs = static_cast<time_t>(FloorDiv(us, kMicrosecondsPerSecond));
  struct tm tm {};
  // localtime_r fails when the year does not fit in struct tm; the fields are then filled in UTC
  // so the caller still gets a result.
  if (!localtime_r(&secs, &tm)) {
    UTCExplode(e);
    return;
  }
  e->year = tm.tm_year + 1900;
  e->month = tm.tm_mon + 1;
  e->day_of_week = tm.tm_wday;
  e->day_of_month = tm.tm_mday;
  e->hour = tm.tm_hour;
  e->minute = tm.tm_min;
  e->second = tm.tm_sec;
  // struct tm has no fraction, so the milliseconds come from the original count.
  e->millisecond = static_cast<int>(
      (us - FloorDiv(us, kMicrosecondsPerSecond) * kMicrosecondsPerSecond) /
      kMicrosecondsPerMillisecond);
}

bool Time::FromUTCExploded(const Exploded& e, Time* time) {
  // The order matters: DaysInMonth() may only see a month that HasValidValues() has accepted.
  // day_of_week plays no part in the result.
  if (!e.HasValidValues() || e.day_of_month > DaysInMonth(e.year, e.month)) {
    *time = Time();
    return false;
  }
  const int64_t days = DaysFromCivil(e.year, e.month, e.day_of_month);
  const int64_t secs = days * 86400 + e.hour * kSecondsPerHour +
                       e.minute * kSecondsPerMinute + e.second;
  *time = UnixEpoch() + Seconds(secs) + Milliseconds(e.millisecond);
  return true;
}

bool Time::FromLocalExploded(const Exploded& e, Time* time) {
  *time = Time();
  // The output is already null here, so a refused input leaves it null on either failure path.
  if (!e.HasValidValues() || e.day_of_month > DaysInMonth(e.year, e.month))
    return false;
  struct tm tm {};
  tm.tm_year = e.year - 1900;
  tm.tm_mon = e.month - 1;
  tm.tm_mday = e.day_of_month;
  tm.tm_hour = e.hour;
  tm.tm_min = e.minute;
  tm.tm_sec = e.second;
  // A negative value asks mktime to decide whether daylight saving time applies.
  tm.tm_isdst = -1;
  // mktime returns -1 on failure, but also for the last second before the epoch, so -1 is not
  // tested for; the comparison below decides.
  const time_t secs = mktime(&tm);
  const Time result = UnixEpoch() + Seconds(secs) + Milliseconds(e.millisecond);
  // A local time skipped by a clock change does not exist: mktime moves
  // it, and the round trip shows the difference.
  Exploded back;
  result.LocalExplode(&back);
  if (back.year != e.year || back.month != e.month ||
      back.day_of_month != e.day_of_month || back.hour != e.hour ||
      back.minute != e.minute || back.second != e.second) {
    return false;
  }
  *time = result;
  return true;
}

std::ostream& operator<<(std::ostream& os, Time t) {
  Time::Exploded e;
  t.UTCExplode(&e);
  char buf[64];
  snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", e.year,
           e.month, e.day_of_month, e.hour, e.minute, e.second, e.millisecond);
  return os << buf;
}

// --- TimeTicks ---

TimeTicks TimeTicks::Now() {
  if (TimeTicksNowFunction f = g_time_ticks_now.load(std::memory_order_acquire))
    return f();
  return subtle::TimeTicksNowIgnoringOverride();
}

std::ostream& operator<<(std::ostream& os, TimeTicks t) {
  return os << t.since_origin().InMicroseconds() << " bogo-microseconds";
}

// --- Overrides ---

namespace subtle {

// Seconds are widened to int64 before multiplying, so a narrower time_t cannot overflow.
Time TimeNowIgnoringOverride() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return Time::FromInternalValue(Time::kTimeTToMicrosecondsOffset +
                                 static_cast<int64_t>(ts.tv_sec) *
                                     kMicrosecondsPerSecond +
                                 ts.tv_nsec / kNanosecondsPerMicrosecond);
}

TimeTicks TimeTicksNowIgnoringOverride() {
  timespec ts;
  // The monotonic clock is not moved when someone sets the system time.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return TimeTicks::FromInternalValue(static_cast<int64_t>(ts.tv_sec) *
                                          kMicrosecondsPerSecond +
                                      ts.tv_nsec / kNanosecondsPerMicrosecond);
}

ScopedTimeClockOverrides::ScopedTimeClockOverrides(
    TimeNowFunction time_override, TimeTicksNowFunction time_ticks_override) {
  // Checked before either pointer is stored, so an override already in place is not overwritten.
  CHECK(!g_time_now.load() && !g_time_ticks_now.load())
      << "time overrides do not nest";
  g_time_now.store(time_override, std::memory_order_release);
  g_time_ticks_now.store(time_ticks_override, std::memory_order_release);
}

// Restores null rather than a remembered value, which is enough because overrides do not nest.
ScopedTimeClockOverrides::~ScopedTimeClockOverrides() {
  g_time_now.store(nullptr, std::memory_order_release);
  g_time_ticks_now.store(nullptr, std::memory_order_release);
}

}  // namespace subtle
}  // namespace base
