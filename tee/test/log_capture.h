// Test support: collects the log records written while an object lives.

#ifndef TEE_TEST_LOG_CAPTURE_H_
#define TEE_TEST_LOG_CAPTURE_H_

#include <string>
#include <vector>

#include "base/logging.h"

namespace tee_test {

struct LogLine {
  logging::LogSeverity severity;
  std::string text;  // The message without prefix and line feed.
};

class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  const std::vector<LogLine>& lines() const { return lines_; }
  // The texts alone, in order.
  std::vector<std::string> texts() const;

 private:
  static bool Handle(logging::LogSeverity severity, const char* file, int line,
                     size_t message_start, const std::string& str);

  std::vector<LogLine> lines_;
};

}  // namespace tee_test

#endif  // TEE_TEST_LOG_CAPTURE_H_
