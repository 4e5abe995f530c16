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

// For each record, in the order logged, that holds one of |fragments|: the
// first fragment it holds. Shows the order of the lines that matter.
inline std::vector<std::string> FragmentsLogged(
    const base::test::ScopedLogCapture& log,
    const std::vector<std::string>& fragments) {
  std::vector<std::string> logged;
  for (const auto& record : log.records()) {
    for (const std::string& fragment : fragments) {
      if (record.message.find(fragment) != std::string::npos) {
        logged.push_back(fragment);
        break;
      }
    }
  }
  return logged;
}

}  // namespace testing_support

#endif  // TESTING_LOG_LINES_H_
