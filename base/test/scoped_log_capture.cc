/*
 * Routes log messages into a global vector through a handler that the constructor installs and the
 * destructor replaces with the earlier one. The handler is a plain function without an object, so
 * the vector and its mutex are file-level state. The searching methods work on the copy that
 * records() makes under the lock, so they don't hold up threads that are logging.
 */
#include "base/test/scoped_log_capture.h"

#include <algorithm>
#include <mutex>

#include "base/check.h"

namespace base::test {
namespace {

std::mutex g_lock;
std::vector<ScopedLogCapture::Record>* g_records = nullptr;

bool CaptureRecord(logging::LogSeverity severity, const char*, int,
                   size_t message_start, const std::string& str) {
  // The clamp keeps substr() from throwing when message_start lies past the end; the text is then
  // empty.
  std::string message = str.substr(std::min(message_start, str.size()));
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::lock_guard<std::mutex> hold(g_lock);
  // A call from another thread may get here after the destructor has freed the vector.
  if (!g_records) return false;
  g_records->push_back({severity, std::move(message)});
  // Fatal records still reach standard error before the process ends.
  return severity < logging::LOGGING_FATAL;
}

}  // namespace

ScopedLogCapture::ScopedLogCapture() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    CHECK(!g_records);
    g_records = new std::vector<Record>();
  }
  previous_ = logging::GetLogMessageHandler();
  logging::SetLogMessageHandler(&CaptureRecord);
}

ScopedLogCapture::~ScopedLogCapture() {
  // The handler is replaced first, so that new messages stop coming here before the vector goes.
  logging::SetLogMessageHandler(previous_);
  std::lock_guard<std::mutex> hold(g_lock);
  delete g_records;
  g_records = nullptr;
}

std::vector<ScopedLogCapture::Record> ScopedLogCapture::records() const {
  std::lock_guard<std::mutex> hold(g_lock);
  return *g_records;
}

std::vector<std::string> ScopedLogCapture::messages() const {
  std::vector<std::string> result;
  for (const Record& record : records()) result.push_back(record.message);
  return result;
}

bool ScopedLogCapture::Contains(logging::LogSeverity severity,
                                const std::string& message) const {
  for (const Record& record : records()) {
    if (record.severity == severity && record.message == message) return true;
  }
  return false;
}

size_t ScopedLogCapture::CountContaining(const std::string& fragment) const {
  size_t count = 0;
  for (const Record& record : records()) {
    if (record.message.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

void ScopedLogCapture::Clear() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_records->clear();
}

}  // namespace base::test
