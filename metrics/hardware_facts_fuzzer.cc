// Feeds arbitrary texts to the reader of the factory hardware file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/logging.h"
#include "metrics/device_log_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    return true;
  }();
  (void)quiet;
  ondrel::HardwareInfo info;
  ondrel::ParseHardwareFacts(
      std::string(reinterpret_cast<const char*>(data), size), "hw.txt", &info);
  std::string serialized;
  info.SerializeToString(&serialized);
  return 0;
}
