/*
 * Reads a small file and turns its leading digits into an int, or gives no value. ReadIntFromFile
 * deals with the failed read and hands any text to ParseIntReading. Each has its own failure
 * counter, so ten parse failures do not silence the read failures.
 */
#include "iot_services/power/int_file_reader.h"

#include <atomic>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "device/clock_source/log_util.h"

namespace ondrel {
namespace {

constexpr int kMaxLoggedFailures = 10;

// Shared by every file sensor for the life of the process.
std::atomic<int> g_parse_failures{0};
std::atomic<int> g_read_failures{0};

// One sign at most is skipped, so "--5" has no leading digit.
bool HasLeadingDigit(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    text.remove_prefix(1);
  return !text.empty() && base::IsAsciiDigit(text.front());
}

}  // namespace

std::optional<int> ParseIntReading(std::string_view text) {
  const std::string_view trimmed =
      base::TrimWhitespaceASCII(text, base::TRIM_ALL);
  int value = 0;
  // StringToInt stores what it could parse even when it returns false, such as 45 for "45x", so a
  // failure is only logged here.
  if (!base::StringToInt(trimmed, &value)) {
    if (ShouldLogFirstN(&g_parse_failures, kMaxLoggedFailures))
      LOG(ERROR) << "Could not parse " << text << " to int";
  }
  // value is 0 for "0" and for "N/A" alike; the leading digit tells them apart.
  if (!HasLeadingDigit(trimmed)) return std::nullopt;
  return value;
}

std::optional<int> ReadIntFromFile(const std::string& path) {
  std::string text;
  if (!base::ReadFileToStringWithMaxSize(base::FilePath(path), &text,
                                         kMaxIntFileSize)) {
    if (ShouldLogFirstN(&g_read_failures, kMaxLoggedFailures))
      LOG(ERROR) << "Could not read " << path << " to string.";
    return std::nullopt;
  }
  return ParseIntReading(text);
}

void ResetIntFileReaderLogCountersForTesting() {
  g_parse_failures = 0;
  g_read_failures = 0;
}

}  // namespace ondrel
