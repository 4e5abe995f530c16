// JSONReader: parses JSON text into a base::Value.
//
// By default the text must be strict RFC 8259 JSON in UTF-8: no comments, no
// trailing commas, no invalid UTF-8 (a leading byte-order mark is skipped).
// Any value may stand at the root. Numbers without fraction or exponent that
// fit in 32 bits become integers, all others doubles; a number too large
// for a double is an error. A repeated dictionary key keeps the last value.
#ifndef BASE_JSON_JSON_READER_H_
#define BASE_JSON_JSON_READER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json_common.h"
#include "base/values.h"

namespace base {

enum JSONParserOptions {
  // Strict RFC 8259.
  JSON_PARSE_RFC = 0,
  // Accepts one comma after the last element of a list or dictionary.
  JSON_ALLOW_TRAILING_COMMAS = 1 << 0,
};

class JSONReader {
 public:
  struct ValueWithError {
    ValueWithError();
    ValueWithError(ValueWithError&&) noexcept;
    ValueWithError& operator=(ValueWithError&&) noexcept;
    ~ValueWithError();

    // Set on success.
    std::optional<Value> value;
    // On failure: "Line: L, column: C, <what went wrong>", and where (both
    // counted from 1).
    std::string error_message;
    int error_line = 0;
    int error_column = 0;
  };

  // Containers may nest up to max_depth levels (at most the default).
  static std::optional<Value> Read(
      std::string_view json,
      int options = JSON_PARSE_RFC,
      size_t max_depth = internal::kAbsoluteMaxDepth);

  // As Read, when the root is a dictionary.
  static std::optional<Value::Dict> ReadDict(
      std::string_view json,
      int options = JSON_PARSE_RFC,
      size_t max_depth = internal::kAbsoluteMaxDepth);

  static ValueWithError ReadAndReturnValueWithError(
      std::string_view json,
      int options = JSON_PARSE_RFC,
      size_t max_depth = internal::kAbsoluteMaxDepth);
};

}  // namespace base

#endif  // BASE_JSON_JSON_READER_H_
