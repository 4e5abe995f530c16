// Collects the log records written while it lives (from any thread) and
// keeps them from being printed, so that tests can assert exact lines.
// Only one may exist at a time.

#ifndef BASE_TEST_SCOPED_LOG_CAPTURE_H_
#define BASE_TEST_SCOPED_LOG_CAPTURE_H_

#include <string>
#include <vector>

#include "base/logging.h"

namespace base::test {

class ScopedLogCapture {
 public:
  struct Record {
    logging::LogSeverity severity;
    std::string message;  // The text after the record's prefix.
  };

  ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  ~ScopedLogCapture();

  std::vector<Record> records() const;
  // The message texts, without trailing line breaks.
  std::vector<std::string> messages() const;
  // True when some record of |severity| has exactly |message| as its text.
  bool Contains(logging::LogSeverity severity,
                const std::string& message) const;
  // The number of records, of any severity, whose text holds |fragment|.
  size_t CountContaining(const std::string& fragment) const;
  void Clear();

 private:
  logging::LogMessageHandlerFunction previous_;
};

}  // namespace base::test

#endif  // BASE_TEST_SCOPED_LOG_CAPTURE_H_
