// Parses a duration written the way Go's time.ParseDuration accepts it:
// an optional sign, then one or more decimal numbers (with optional
// fraction), each followed by a unit: "ns", "us", "ms", "s", "m", "h".
// "0" alone is zero. Examples: "1.5h", "-2m30s", "300ms".
// Returns nullopt for anything else, and for values outside TimeDelta.

#ifndef BASE_TIME_TIME_DELTA_FROM_STRING_H_
#define BASE_TIME_TIME_DELTA_FROM_STRING_H_

#include <optional>
#include <string_view>

#include "base/time/time.h"

namespace base {

std::optional<TimeDelta> TimeDeltaFromString(std::string_view duration_string);

}  // namespace base

#endif  // BASE_TIME_TIME_DELTA_FROM_STRING_H_
