// Test support: captured log records as "SEVERITY: message" lines, so that
// one expectation checks both the text and its severity.

#ifndef TESTING_LOG_LINES_H_
#define TESTING_LOG_LINES_H_

#include <string>
#include <vector>

#include "base/logging.h"
#include "base/test/scoped_log_capture.h"

namespace testing_support {

inline std::vector<std::string> LogLines(
    const base::test::ScopedLogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& record : log.records()) {
    lines.push_back(std::string(logging::LogSeverityName(record.severity)) +
                    ": " + record.message);
  }
  return lines;
}

}  // namespace testing_support

#endif  // TESTING_LOG_LINES_H_
