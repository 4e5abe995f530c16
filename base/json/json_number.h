// Number text in the JSON reader: the conversion to a value, and the
// respelling of numbers that RapidJSON's syntax pass refuses although a
// double holds them.
#ifndef BASE_JSON_JSON_NUMBER_H_
#define BASE_JSON_JSON_NUMBER_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/values.h"

namespace base::internal {

// |text| is a JSON number. Without fraction or exponent and within 32 bits
// it becomes an integer, otherwise the correctly rounded double; nothing
// when it is beyond a double's range (one too small reads as 0).
std::optional<Value> ConvertJsonNumber(std::string_view text);

// RapidJSON gives up on numbers whose digits before the point or whose
// exponent look too large, even when the value is in range ("0e400",
// 309 digits and "e-10"). Rewrites every number of |text| that reads as a
// double in range, outside strings, as the shortest scientific form of the
// same double padded with spaces to the same length, so that offsets stay
// as they were. Returns whether anything changed.
bool RespellDoublesInPlace(std::string& text);

}  // namespace base::internal

#endif  // BASE_JSON_JSON_NUMBER_H_
