// The power-manager configuration is a file on the device: any bytes must
// parse or be refused, and whatever parses must be describable.

#include <cstddef>
#include <cstdint>

#include "base/logging.h"
#include "iot_services/power/config_description.h"
#include "protos/power_manager_config.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  ondrel::iot::power::config::PowerManagerConfig config;
  if (config.ParseFromArray(data, static_cast<int>(size)))
    ondrel::DescribeConfig(config);
  return 0;
}
