// Feeds arbitrary bytes to GzipUncompress, which sizes its output from the
// input's own trailer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/metrics/compression_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string out;
  ondrel::GzipUncompress(
      std::string_view(reinterpret_cast<const char*>(data), size), &out);
  return 0;
}
