// Feeds arbitrary bytes to the JSON reader; whatever it accepts must write
// back and read again to an equal value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int options : {base::JSON_PARSE_RFC, base::JSON_ALLOW_TRAILING_COMMAS}) {
    base::JSONReader::ValueWithError result =
        base::JSONReader::ReadAndReturnValueWithError(text, options);
    if (!result.value) {
      CHECK(!result.error_message.empty());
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
