/*
 * Parses a duration by reading number and unit pairs from the front of the string and summing them
 * as nanoseconds. The sum is held in 128 bits and cut to microseconds only once, at the end, so
 * small parts can add up: "500ns500ns" is 1 us. The sign is taken off first and applied to the
 * finished result.
 */
#include "base/time/time_delta_from_string.h"

#include <cstdint>

#include "base/strings/string_util.h"

namespace base {

namespace {

// Nanoseconds per unit.
std::optional<int64_t> UnitInNanoseconds(std::string_view unit) {
  static constexpr struct {
    std::string_view name;
    int64_t ns;
  } kUnits[] = {
      {"ns", 1},
      {"us", 1000},
      {"ms", 1000000},
      {"s", 1000000000},
      {"m", 60LL * 1000000000},
      {"h", 3600LL * 1000000000},
  };
  for (const auto& u : kUnits) {
    // The whole name must match, so "m" and "ms" cannot be confused.
    if (u.name == unit) return u.ns;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TimeDelta> TimeDeltaFromString(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is removed, so "-0" is accepted too.
  if (s == "0") return TimeDelta();
  if (s.empty()) return std::nullopt;

  // Sum in nanoseconds; checked for overflow at every step.
  __int128 total_ns = 0;
  constexpr __int128 kLimit =
      static_cast<__int128>(std::numeric_limits<int64_t>::max()) * 1000;
  while (!s.empty()) {
    __int128 whole = 0;
    size_t i = 0;
    bool any_digit = false;
    while (i < s.size() && IsAsciiDigit(s[i])) {
      whole = whole * 10 + (s[i] - '0');
      // Checking after each digit keeps whole far from the 128-bit limit however long the input
      // is.
      if (whole > kLimit) return std::nullopt;
      any_digit = true;
      ++i;
    }
    __int128 frac = 0;
    __int128 frac_scale = 1;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && IsAsciiDigit(s[i])) {
        // Digits beyond nanosecond-of-hour precision cannot matter.
        if (frac_scale < static_cast<__int128>(1000000000000000000LL)) {
          frac = frac * 10 + (s[i] - '0');
          frac_scale *= 10;
        }
        any_digit = true;
        ++i;
      }
    }
    if (!any_digit) return std::nullopt;
    size_t j = i;
    while (j < s.size() && !IsAsciiDigit(s[j]) && s[j] != '.') ++j;
    std::optional<int64_t> unit = UnitInNanoseconds(s.substr(i, j - i));
    if (!unit) return std::nullopt;
    // For "1.5h", frac 5 and frac_scale 10 add half of the hour's nanoseconds.
    total_ns += whole * *unit + frac * *unit / frac_scale;
    if (total_ns > kLimit) return std::nullopt;
    s.remove_prefix(j);
  }
  const __int128 us = total_ns / 1000;
  // int64 max is refused because it would mean infinity.
  if (us > std::numeric_limits<int64_t>::max() - 1) return std::nullopt;
  const TimeDelta d = Microseconds(static_cast<int64_t>(us));
  return negative ? -d : d;
}

}  // namespace base
