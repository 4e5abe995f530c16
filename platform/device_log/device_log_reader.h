// Reads the device log stand-in's buffers back, for tests.

#ifndef PLATFORM_DEVICE_LOG_DEVICE_LOG_READER_H_
#define PLATFORM_DEVICE_LOG_DEVICE_LOG_READER_H_

#include <string>
#include <vector>

#include "platform/device_log/device_log_format.h"

namespace device_log {

// The records of a buffer in the order written; none when it has no file.
std::vector<Record> ReadBuffer(int buffer_id);
// The messages of |pid| in a buffer.
std::vector<std::string> ReadMessages(int buffer_id, int pid);

}  // namespace device_log

#endif  // PLATFORM_DEVICE_LOG_DEVICE_LOG_READER_H_
