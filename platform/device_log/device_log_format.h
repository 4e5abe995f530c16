// Where the device log stand-in keeps its buffers and how a record is
// written as one line of a buffer file.

#ifndef PLATFORM_DEVICE_LOG_DEVICE_LOG_FORMAT_H_
#define PLATFORM_DEVICE_LOG_DEVICE_LOG_FORMAT_H_

#include <optional>
#include <string>
#include <string_view>

namespace device_log {

struct Record {
  int pid = 0;
  int priority = 0;
  std::string tag;
  std::string message;

  bool operator==(const Record&) const = default;
};

// DEVICE_LOG_DIR, else "device_log" under TMPDIR, else "/tmp/device_log".
std::string Directory();
std::string BufferPath(int buffer_id);

// One line, "\n" included.
std::string FormatLine(int pid, int priority, std::string_view tag,
                       std::string_view message);
// A line without its "\n"; nothing when it is not a record.
std::optional<Record> ParseLine(std::string_view line);
// |content| without the lines of |pid|.
std::string RemoveLinesOfPid(std::string_view content, int pid);

}  // namespace device_log

#endif  // PLATFORM_DEVICE_LOG_DEVICE_LOG_FORMAT_H_
