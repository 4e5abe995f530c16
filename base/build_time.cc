#include "base/build_time.h"

#include <cstring>

namespace base {
namespace {

// The "Mmm dd yyyy" text of __DATE__ at 05:00 UTC; the null time if it
// does not read as a date.
Time TimeFromCompilerDate(const char* date) {
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  Time::Exploded exploded = {};
  if (std::strlen(date) != 11) return Time();
  for (int month = 0; month < 12; ++month) {
    if (std::strncmp(date, kMonths + 3 * month, 3) == 0) {
      exploded.month = month + 1;
    }
  }
  const int day_tens = date[4] == ' ' ? 0 : date[4] - '0';
  exploded.day_of_month = day_tens * 10 + (date[5] - '0');
  exploded.year = (date[7] - '0') * 1000 + (date[8] - '0') * 100 +
                  (date[9] - '0') * 10 + (date[10] - '0');
  exploded.hour = 5;
  Time time;
  if (!Time::FromUTCExploded(exploded, &time)) return Time();
  return time;
}

}  // namespace

Time GetBuildTime() {
  static const Time build_time = TimeFromCompilerDate(__DATE__);
  return build_time;
}

}  // namespace base
