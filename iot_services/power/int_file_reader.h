// Reading of the small sysfs files that hold one decimal integer, such as
// a thermal zone's temperature in millidegrees.

#ifndef IOT_SERVICES_POWER_INT_FILE_READER_H_
#define IOT_SERVICES_POWER_INT_FILE_READER_H_

#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// Files larger than this are not integer files; reading them fails.
inline constexpr size_t kMaxIntFileSize = 4096;

// The integer at the start of |text| (ASCII white space around it is
// trimmed): an optional sign, then digits, read up to the first other
// character and clamped to the int range. Text that is not exactly one
// integer logs an ERROR (the first 10 times in the process); text without
// any leading digit gives no value, so that a garbled file never reads as
// 0 degrees.
std::optional<int> ParseIntReading(std::string_view text);

// ParseIntReading of the file's content. A file that cannot be read (or is
// larger than kMaxIntFileSize) logs an ERROR (the first 10 times in the
// process) and gives no value.
std::optional<int> ReadIntFromFile(const std::string& path);

// The process-wide counts of logged failures start afresh.
void ResetIntFileReaderLogCountersForTesting();

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INT_FILE_READER_H_
