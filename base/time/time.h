// Time values.
//
// TimeDelta: a signed span in microseconds. Arithmetic saturates at
//   TimeDelta::Max()/Min() (which act as +/- infinity) instead of wrapping.
//   Streams as "<seconds> s".
// Time: wall-clock time, microseconds since 1601-01-01 00:00 UTC (the value
//   stored by preference files). May jump when the system clock is set.
// TimeTicks: monotonic time in microseconds from an arbitrary origin; use it
//   for intervals and deadlines.
//
// Time::Now() and TimeTicks::Now() can be replaced for tests (see
// base/time/time_override.h); the mock-time test environment does so.

#ifndef BASE_TIME_TIME_H_
#define BASE_TIME_TIME_H_

#include <sys/time.h>
#include <time.h>

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <type_traits>

namespace base {

// Defines three value types, each wrapping one int64 count of microseconds, and the arithmetic
// that links them. A point plus or minus a TimeDelta gives a point, and subtracting two points of
// one type gives a TimeDelta; no operator mixes Time with TimeTicks. Additions, subtractions and
// integer products go through the helpers in time_internal, which treat the int64 extremes as
// infinities. The unit factories are defined after the constants they multiply by, and the short
// forms such as Seconds() forward to them. Zero is the default count, and in the two point types
// it also means null.
class TimeDelta;

namespace time_internal {

// Saturating helpers; int64 min/max stand for -/+ infinity.
constexpr int64_t SaturatedAdd(int64_t a, int64_t b) {
  // An infinite left operand wins before any arithmetic, so Max() + Min() is Max() and Max() -
  // Max() is Max(), not zero.
  if (a == std::numeric_limits<int64_t>::max() ||
      a == std::numeric_limits<int64_t>::min()) {
    // Infinity plus the opposite infinity is undefined; keep the left one.
    return a;
  }
  if (b == std::numeric_limits<int64_t>::max() ||
      b == std::numeric_limits<int64_t>::min()) {
    // A finite value plus an infinity is that infinity.
    return b;
  }
  int64_t r = 0;
  // Addition can overflow only when both operands have the same sign, so the sign of b alone picks
  // the end of the range.
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<int64_t>::max()
                 : std::numeric_limits<int64_t>::min();
  }
  return r;
}

// Swaps the two infinities. Negating int64 min would overflow, and plain -max would be min + 1, a
// finite value.
constexpr int64_t SaturatedNeg(int64_t a) {
  if (a == std::numeric_limits<int64_t>::min())
    return std::numeric_limits<int64_t>::max();
  if (a == std::numeric_limits<int64_t>::max())
    return std::numeric_limits<int64_t>::min();
  return -a;
}

constexpr int64_t SaturatedMul(int64_t a, int64_t b) {
  int64_t r = 0;
  // On overflow the sign of the true product, taken from the operands, selects the infinity.
  if (__builtin_mul_overflow(a, b, &r)) {
    return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
  }
  // Catches infinite products that do not overflow. max * -1 is min + 1, which would count as
  // finite; here it becomes min. Infinity times zero stays 0.
  if ((a == std::numeric_limits<int64_t>::max() ||
       a == std::numeric_limits<int64_t>::min()) &&
      b != 0) {
    return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
  }
  return r;
}

// Truncates toward zero and clamps first, because converting an out-of-range double to int64 is
// undefined behavior.
constexpr int64_t FromDouble(double value) {
  // Written as a negated comparison so that NaN enters the branch and becomes 0. int64 max rounds
  // up to 2^63 as a double, so the strict test also refuses 2^63 itself.
  if (!(value < static_cast<double>(std::numeric_limits<int64_t>::max())))
    return value != value ? 0 : std::numeric_limits<int64_t>::max();
  if (!(value > static_cast<double>(std::numeric_limits<int64_t>::min())))
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace time_internal

// A span is a plain value, and a default one is zero. The two extreme counts are reserved as
// infinities, so finite spans run from FiniteMin() to FiniteMax().
class TimeDelta {
 public:
  constexpr TimeDelta() = default;

  // Takes the raw count as it is; int64 max or min therefore comes back as an infinite span.
  static constexpr TimeDelta FromInternalValue(int64_t us) {
    return TimeDelta(us);
  }
  static constexpr TimeDelta Max() {
    return TimeDelta(std::numeric_limits<int64_t>::max());
  }
  static constexpr TimeDelta Min() {
    return TimeDelta(std::numeric_limits<int64_t>::min());
  }
  // One microsecond short of infinity, so adding Microseconds(1) already yields Max().
  static constexpr TimeDelta FiniteMax() { return TimeDelta(Max().us_ - 1); }
  static constexpr TimeDelta FiniteMin() { return TimeDelta(Min().us_ + 1); }

  // Whole-unit factories saturate: FromSeconds() of int64 max is Max(). Defined below the class,
  // once the unit constants exist.
  static constexpr TimeDelta FromDays(int64_t d);
  static constexpr TimeDelta FromHours(int64_t h);
  static constexpr TimeDelta FromMinutes(int64_t m);
  static constexpr TimeDelta FromSeconds(int64_t s);
  static constexpr TimeDelta FromMilliseconds(int64_t ms);
  static constexpr TimeDelta FromMicroseconds(int64_t us);
  static constexpr TimeDelta FromNanoseconds(int64_t ns);
  static constexpr TimeDelta FromSecondsD(double s);
  static constexpr TimeDelta FromMillisecondsD(double ms);
  static TimeDelta FromTimeSpec(const timespec& ts);

  constexpr int64_t ToInternalValue() const { return us_; }
  timespec ToTimeSpec() const;

  constexpr bool is_zero() const { return us_ == 0; }
  constexpr bool is_positive() const { return us_ > 0; }
  constexpr bool is_negative() const { return us_ < 0; }
  constexpr bool is_max() const { return *this == Max(); }
  constexpr bool is_min() const { return *this == Min(); }
  constexpr bool is_inf() const { return is_max() || is_min(); }

  // Min() has no positive int64 counterpart, so its magnitude is Max().
  constexpr TimeDelta magnitude() const {
    return us_ < 0 ? TimeDelta(time_internal::SaturatedNeg(us_)) : *this;
  }

  // Truncating conversions; infinities map to the type's extremes.
  int InDays() const;
  int InHours() const;
  int InMinutes() const;
  double InSecondsF() const;
  // Rounds toward zero: 1999 ms is 1 s and -1999 ms is -1 s.
  int64_t InSeconds() const;
  double InMillisecondsF() const;
  int64_t InMilliseconds() const;
  int64_t InMillisecondsRoundedUp() const;
  constexpr int64_t InMicroseconds() const { return us_; }
  double InMicrosecondsF() const;
  int64_t InNanoseconds() const;

  constexpr TimeDelta operator+(TimeDelta o) const {
    return TimeDelta(time_internal::SaturatedAdd(us_, o.us_));
  }
  // Subtracts by adding the negated span, so the handling of infinities stays in SaturatedAdd()
  // and SaturatedNeg().
  constexpr TimeDelta operator-(TimeDelta o) const {
    return TimeDelta(
        time_internal::SaturatedAdd(us_, time_internal::SaturatedNeg(o.us_)));
  }
  constexpr TimeDelta operator-() const {
    return TimeDelta(time_internal::SaturatedNeg(us_));
  }
  constexpr TimeDelta& operator+=(TimeDelta o) { return *this = *this + o; }
  constexpr TimeDelta& operator-=(TimeDelta o) { return *this = *this - o; }
  template <typename T>
  requires std::is_arithmetic_v<T>
  constexpr TimeDelta operator*(T a) const {
    // Integer factors stay in exact int64 arithmetic. Floating factors go through double and drop
    // the fraction: Microseconds(3) * 0.5 is 1 us.
    if constexpr (std::is_integral_v<T>) {
      return TimeDelta(
          time_internal::SaturatedMul(us_, static_cast<int64_t>(a)));
    } else {
      return TimeDelta(time_internal::FromDouble(static_cast<double>(us_) * a));
    }
  }
  template <typename T>
  requires std::is_arithmetic_v<T>
  constexpr TimeDelta operator/(T a) const {
    if constexpr (std::is_integral_v<T>) {
      // Dividing by integer zero gives an infinity with the sign of the span; a zero span gives
      // Max().
      if (a == 0) return us_ < 0 ? Min() : Max();
      // Keeps infinities infinite, since Max() / 2 would otherwise be an ordinary count. It also
      // keeps int64 min away from a division by -1, which would overflow.
      if (is_inf()) return (a < 0) ? -*this : *this;
      return TimeDelta(us_ / static_cast<int64_t>(a));
    } else {
      return TimeDelta(time_internal::FromDouble(static_cast<double>(us_) / a));
    }
  }
  template <typename T>
  constexpr TimeDelta& operator*=(T a) {
    return *this = *this * a;
  }
  template <typename T>
  constexpr TimeDelta& operator/=(T a) {
    return *this = *this / a;
  }
  // Ratio of two spans.
  constexpr double operator/(TimeDelta o) const {
    // Both counts become double before dividing, so Seconds(1) / Seconds(2) is 0.5 rather than 0.
    return static_cast<double>(us_) / static_cast<double>(o.us_);
  }
  // o must not be zero. The result takes the sign of the left span: -5 us % 3 us is -2 us.
  constexpr TimeDelta operator%(TimeDelta o) const {
    return TimeDelta(us_ % o.us_);
  }

  // Compares the raw counts, which puts Min() below and Max() above each finite span. The default
  // also supplies ==.
  constexpr auto operator<=>(const TimeDelta&) const = default;

 private:
  // The point types build spans from their own counts and read us_ directly.
  friend class Time;
  friend class TimeTicks;
  // Private and explicit, so outside code has to name a unit or ask for the internal value.
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// The constants are int64 so that products are computed in 64 bits; an hour is 3600000000 us,
// already too large for a 32-bit int.
inline constexpr int64_t kMicrosecondsPerMillisecond = 1000;
inline constexpr int64_t kMillisecondsPerSecond = 1000;
inline constexpr int64_t kMicrosecondsPerSecond = 1000000;
inline constexpr int64_t kMicrosecondsPerMinute = kMicrosecondsPerSecond * 60;
inline constexpr int64_t kMicrosecondsPerHour = kMicrosecondsPerMinute * 60;
inline constexpr int64_t kMicrosecondsPerDay = kMicrosecondsPerHour * 24;
inline constexpr int64_t kNanosecondsPerMicrosecond = 1000;
inline constexpr int64_t kNanosecondsPerSecond = 1000000000;
inline constexpr int64_t kSecondsPerMinute = 60;
inline constexpr int64_t kSecondsPerHour = 3600;

constexpr TimeDelta TimeDelta::FromDays(int64_t d) {
  return TimeDelta(time_internal::SaturatedMul(d, kMicrosecondsPerDay));
}
constexpr TimeDelta TimeDelta::FromHours(int64_t h) {
  return TimeDelta(time_internal::SaturatedMul(h, kMicrosecondsPerHour));
}
constexpr TimeDelta TimeDelta::FromMinutes(int64_t m) {
  return TimeDelta(time_internal::SaturatedMul(m, kMicrosecondsPerMinute));
}
constexpr TimeDelta TimeDelta::FromSeconds(int64_t s) {
  return TimeDelta(time_internal::SaturatedMul(s, kMicrosecondsPerSecond));
}
constexpr TimeDelta TimeDelta::FromMilliseconds(int64_t ms) {
  return TimeDelta(
      time_internal::SaturatedMul(ms, kMicrosecondsPerMillisecond));
}
// Needs no scaling, so int64 max and min pass through as infinities.
constexpr TimeDelta TimeDelta::FromMicroseconds(int64_t us) {
  return TimeDelta(us);
}
// Division only shrinks the value, so nothing can overflow. Parts of a microsecond are dropped:
// 999 and -999 both give zero.
constexpr TimeDelta TimeDelta::FromNanoseconds(int64_t ns) {
  return TimeDelta(ns / kNanosecondsPerMicrosecond);
}
// An infinite input gives Max() or Min(), NaN gives zero, and fractions of a microsecond are cut
// off.
constexpr TimeDelta TimeDelta::FromSecondsD(double s) {
  return TimeDelta(time_internal::FromDouble(s * kMicrosecondsPerSecond));
}
constexpr TimeDelta TimeDelta::FromMillisecondsD(double ms) {
  return TimeDelta(time_internal::FromDouble(ms * kMicrosecondsPerMillisecond));
}

// Short forms: base::Seconds(5), base::Milliseconds(500), ...
constexpr TimeDelta Days(int64_t n) { return TimeDelta::FromDays(n); }
constexpr TimeDelta Hours(int64_t n) { return TimeDelta::FromHours(n); }
constexpr TimeDelta Minutes(int64_t n) { return TimeDelta::FromMinutes(n); }
constexpr TimeDelta Seconds(int64_t n) { return TimeDelta::FromSeconds(n); }
constexpr TimeDelta Milliseconds(int64_t n) {
  return TimeDelta::FromMilliseconds(n);
}
constexpr TimeDelta Microseconds(int64_t n) {
  return TimeDelta::FromMicroseconds(n);
}
constexpr TimeDelta Nanoseconds(int64_t n) {
  return TimeDelta::FromNanoseconds(n);
}

// Lets the number come first, as in 2 * Seconds(5).
template <typename T>
requires std::is_arithmetic_v<T>
constexpr TimeDelta operator*(T a, TimeDelta d) { return d * a; }

std::ostream& operator<<(std::ostream& os, TimeDelta d);

// Null and 1601-01-01 00:00 UTC share the count 0, so that instant cannot be told apart from an
// unset Time. The Unix epoch is a non-null value.
class Time {
 public:
  // Microseconds between 1601-01-01 and 1970-01-01.
  static constexpr int64_t kTimeTToMicrosecondsOffset = 11644473600000000LL;

  // Broken-down time. month 1-12, day_of_week 0-6 (Sunday 0),
  // day_of_month 1-31, millisecond 0-999.
  struct Exploded {
    // The full year, not an offset from 1900 as in struct tm.
    int year = 0;
    // The default 0 is out of range, so an Exploded left unfilled fails HasValidValues().
    int month = 0;
    int day_of_week = 0;
    int day_of_month = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    // True when every field is in range (year 0 to 9999; day_of_week is
    // not checked against the date).
    bool HasValidValues() const;
  };

  constexpr Time() = default;

  static Time Now();
  static constexpr Time UnixEpoch() { return Time(kTimeTToMicrosecondsOffset); }
  static constexpr Time Max() {
    return Time(std::numeric_limits<int64_t>::max());
  }
  static constexpr Time Min() {
    return Time(std::numeric_limits<int64_t>::min());
  }
  static constexpr Time FromInternalValue(int64_t us) { return Time(us); }
  // An infinite span becomes Max() or Min(), as the count is carried over unchanged.
  static constexpr Time FromDeltaSinceWindowsEpoch(TimeDelta d) {
    return Time(d.us_);
  }

  // time_t 0 and doubles of 0 give the null Time; the ends of the range
  // map to Max()/Min().
  static Time FromTimeT(time_t t);
  static Time FromDoubleT(double dt);
  static Time FromTimeVal(const timeval& tv);
  static Time FromTimeSpec(const timespec& ts);
  // Milliseconds since the Unix epoch.
  static Time FromJavaTime(int64_t ms);

  // Return false (and leave *time at the nearest representation or null)
  // for out-of-range fields or a date that does not exist; never clamp.
  [[nodiscard]] static bool FromUTCExploded(const Exploded& e, Time* time);
  // Reads the fields in the process's current time zone. A local time skipped by a clock change is
  // refused.
  [[nodiscard]] static bool FromLocalExploded(const Exploded& e, Time* time);

  constexpr int64_t ToInternalValue() const { return us_; }
  constexpr TimeDelta ToDeltaSinceWindowsEpoch() const {
    return TimeDelta(us_);
  }
  // Rounds down, unlike TimeDelta::InSeconds(), which rounds toward zero. Null gives 0, as does
  // the Unix epoch.
  time_t ToTimeT() const;
  double ToDoubleT() const;
  timeval ToTimeVal() const;
  int64_t ToJavaTime() const;

  // Fields are in UTC and parts of a millisecond are dropped, so a round trip can lose up to 999
  // us.
  void UTCExplode(Exploded* e) const;
  void LocalExplode(Exploded* e) const;

  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return *this == Max(); }
  constexpr bool is_min() const { return *this == Min(); }
  constexpr bool is_inf() const { return is_max() || is_min(); }

  // Max() and Min() absorb finite spans. A null Time is not special here: adding to it counts from
  // 1601.
  constexpr Time operator+(TimeDelta d) const {
    return Time(time_internal::SaturatedAdd(us_, d.us_));
  }
  constexpr Time operator-(TimeDelta d) const {
    return Time(
        time_internal::SaturatedAdd(us_, time_internal::SaturatedNeg(d.us_)));
  }
  // Max() minus a finite time is TimeDelta::Max(), so the remaining time until an unlimited expiry
  // is itself unlimited.
  constexpr TimeDelta operator-(Time o) const {
    return TimeDelta(
        time_internal::SaturatedAdd(us_, time_internal::SaturatedNeg(o.us_)));
  }
  constexpr Time& operator+=(TimeDelta d) { return *this = *this + d; }
  constexpr Time& operator-=(TimeDelta d) { return *this = *this - d; }
  constexpr auto operator<=>(const Time&) const = default;

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

std::ostream& operator<<(std::ostream& os, Time t);

// Values mean something only relative to other ticks from the same clock, so they should not be
// stored as dates.
class TimeTicks {
 public:
  constexpr TimeTicks() = default;

  static TimeTicks Now();
  static constexpr TimeTicks Max() {
    return TimeTicks(std::numeric_limits<int64_t>::max());
  }
  static constexpr TimeTicks FromInternalValue(int64_t us) {
    return TimeTicks(us);
  }
  constexpr int64_t ToInternalValue() const { return us_; }
  // The origin is arbitrary, so this suits output or phase arithmetic, not calendar use.
  constexpr TimeDelta since_origin() const { return TimeDelta(us_); }

  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return *this == Max(); }

  // A deadline of Max() stays Max() whatever finite delay is added.
  constexpr TimeTicks operator+(TimeDelta d) const {
    return TimeTicks(time_internal::SaturatedAdd(us_, d.us_));
  }
  constexpr TimeTicks operator-(TimeDelta d) const {
    return TimeTicks(
        time_internal::SaturatedAdd(us_, time_internal::SaturatedNeg(d.us_)));
  }
  constexpr TimeDelta operator-(TimeTicks o) const {
    return TimeDelta(
        time_internal::SaturatedAdd(us_, time_internal::SaturatedNeg(o.us_)));
  }
  constexpr TimeTicks& operator+=(TimeDelta d) { return *this = *this + d; }
  constexpr TimeTicks& operator-=(TimeDelta d) { return *this = *this - d; }
  constexpr auto operator<=>(const TimeTicks&) const = default;

 private:
  constexpr explicit TimeTicks(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

std::ostream& operator<<(std::ostream& os, TimeTicks t);

}  // namespace base

#endif  // BASE_TIME_TIME_H_
