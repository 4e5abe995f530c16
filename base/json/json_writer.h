// JSONWriter: writes a base::Value as JSON text, compact or pretty-printed.
#ifndef BASE_JSON_JSON_WRITER_H_
#define BASE_JSON_JSON_WRITER_H_

#include <cstddef>
#include <optional>
#include <string>

#include "base/json/json_common.h"
#include "base/values.h"

namespace base {

class JSONWriter {
 public:
  enum Options {
    // Binary values are left out instead of failing the write.
    OPTIONS_OMIT_BINARY_VALUES = 1 << 0,
    // Integral doubles are written without ".0" (they read back as ints).
    OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
    // Members on their own lines indented by three spaces, lists on one
    // line as "[ a, b ]", and a line feed at the end.
    OPTIONS_PRETTY_PRINT = 1 << 2,
  };

  // Compact JSON: no whitespace between tokens, dictionary members in key
  // order. Fails (json left empty) on a binary value or on containers nested
  // deeper than max_depth.
  static bool Write(const Value& node,
                    std::string* json,
                    size_t max_depth = internal::kAbsoluteMaxDepth);
  static bool Write(const Value::Dict& node,
                    std::string* json,
                    size_t max_depth = internal::kAbsoluteMaxDepth);
  static bool Write(const Value::List& node,
                    std::string* json,
                    size_t max_depth = internal::kAbsoluteMaxDepth);
  static bool WriteWithOptions(const Value& node,
                               int options,
                               std::string* json,
                               size_t max_depth = internal::kAbsoluteMaxDepth);
  static bool WriteWithOptions(const Value::Dict& node,
                               int options,
                               std::string* json,
                               size_t max_depth = internal::kAbsoluteMaxDepth);
  static bool WriteWithOptions(const Value::List& node,
                               int options,
                               std::string* json,
                               size_t max_depth = internal::kAbsoluteMaxDepth);
};

// The compact text, or nothing when the value cannot be written.
std::optional<std::string> WriteJson(
    const Value& node,
    size_t max_depth = internal::kAbsoluteMaxDepth);
std::optional<std::string> WriteJsonWithOptions(
    const Value& node,
    int options,
    size_t max_depth = internal::kAbsoluteMaxDepth);

}  // namespace base

#endif  // BASE_JSON_JSON_WRITER_H_
