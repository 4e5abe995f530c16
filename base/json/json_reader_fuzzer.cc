// Feeds arbitrary bytes to the JSON reader; whatever it accepts must write
// back and read again to an equal value, and a number it refuses as
// unrepresentable must really be beyond a double's range.
#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"

namespace {

// The offset of a 1-based line and column in |text|.
size_t OffsetOf(std::string_view text, int line, int column) {
  size_t offset = 0;
  for (int i = 1; i < line; ++i) offset = text.find('\n', offset) + 1;
  return offset + static_cast<size_t>(column - 1);
}

// The number the error points at overflows a double.
void CheckNumberOutOfRange(std::string_view text,
                           const base::JSONReader::ValueWithError& result) {
  const size_t at =
      OffsetOf(text, result.error_line, result.error_column);
  CHECK_LT(at, text.size());
  const size_t end = text.find_first_not_of("+-.0123456789eE", at);
  const std::string number(
      text.substr(at, end == std::string_view::npos ? end : end - at));
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t());
  CHECK(std::isinf(strtod_l(number.c_str(), nullptr, c_locale))) << number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int options : {base::JSON_PARSE_RFC, base::JSON_ALLOW_TRAILING_COMMAS}) {
    base::JSONReader::ValueWithError result =
        base::JSONReader::ReadAndReturnValueWithError(text, options);
    if (!result.value) {
      CHECK(!result.error_message.empty());
      if (result.error_message.ends_with("Number cannot be represented.")) {
        CheckNumberOutOfRange(text, result);
      }
      continue;
    }
    for (int write_options : {0, int{base::JSONWriter::OPTIONS_PRETTY_PRINT}}) {
      std::string json;
      CHECK(base::JSONWriter::WriteWithOptions(*result.value, write_options,
                                               &json));
      std::optional<base::Value> again = base::JSONReader::Read(json);
      CHECK(again);
      CHECK(*again == *result.value) << json;
    }
  }
  return 0;
}
