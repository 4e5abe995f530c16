// Temperature files hold whatever their driver writes: any text must give
// a number or no value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/logging.h"
#include "iot_services/power/int_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  ondrel::ParseIntReading(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
