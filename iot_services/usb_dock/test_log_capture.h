// Collects the process's log records while alive, for tests that check
// what was logged.

#ifndef IOT_SERVICES_USB_DOCK_TEST_LOG_CAPTURE_H_
#define IOT_SERVICES_USB_DOCK_TEST_LOG_CAPTURE_H_

#include <string>
#include <vector>

#include "base/logging.h"

namespace ondrel {

// The logging library takes a plain function as its handler, so a static pointer leads from there
// to the list of the living instance. It holds one list, so keep no more than one instance alive
// at a time.
class TestLogCapture {
 public:
  TestLogCapture() {
    // Set before the handler is installed, so that the first record already finds its list.
    messages_ = &lines_;
    previous_ = logging::GetLogMessageHandler();
    logging::SetLogMessageHandler(&Handler);
  }
  TestLogCapture(const TestLogCapture&) = delete;
  TestLogCapture& operator=(const TestLogCapture&) = delete;
  ~TestLogCapture() {
    logging::SetLogMessageHandler(previous_);
    messages_ = nullptr;
  }

  // Message texts, without the record prefix.
  const std::vector<std::string>& lines() const { return lines_; }
  size_t Count(const std::string& fragment) const {
    size_t count = 0;
    // Counts lines, not occurrences: a line that holds the fragment twice adds one.
    for (const std::string& line : lines_)
      count += line.find(fragment) != std::string::npos;
    return count;
  }
  void Clear() { lines_.clear(); }

 private:
  static bool Handler(logging::LogSeverity, const char*, int,
                      size_t message_start, const std::string& str) {
    if (messages_) {
      std::string text = str.substr(message_start);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      messages_->push_back(text);
    }
    // True tells the logging library the record is dealt with, so captured records don't reach its
    // other outputs.
    return true;
  }

  static inline std::vector<std::string>* messages_ = nullptr;
  std::vector<std::string> lines_;
  logging::LogMessageHandlerFunction previous_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_TEST_LOG_CAPTURE_H_
