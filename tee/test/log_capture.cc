/*
 * Sends log messages to the most recently constructed LogCapture through a static handler, with a
 * mutex guarding the shared pointer to its lines.
 */
#include "tee/test/log_capture.h"

#include <mutex>

namespace tee_test {
namespace {

std::mutex g_mutex;
std::vector<LogLine>* g_lines = nullptr;

}  // namespace

LogCapture::LogCapture() {
  std::lock_guard lock(g_mutex);
  g_lines = &lines_;
  logging::SetLogMessageHandler(&LogCapture::Handle);
}

LogCapture::~LogCapture() {
  // Unhooked first. A call already under way then finds either valid lines or null.
  logging::SetLogMessageHandler(nullptr);
  std::lock_guard lock(g_mutex);
  g_lines = nullptr;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> texts;
  for (const LogLine& line : lines_) texts.push_back(line.text);
  return texts;
}

bool LogCapture::Handle(logging::LogSeverity severity, const char*, int,
                        size_t message_start, const std::string& str) {
  std::string text = str.substr(message_start);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::lock_guard lock(g_mutex);
  if (g_lines) g_lines->push_back({severity, std::move(text)});
  // True marks the message as handled, so logging does not write it elsewhere.
  return true;
}

}  // namespace tee_test
