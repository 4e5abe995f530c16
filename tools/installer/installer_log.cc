/*
 * Formats messages and sends them to a standard stream or, during a capture, to a string.
 * Everything passes through one write function, which picks the destination for each stream
 * separately. The verbose flag and the capture pointers are process-wide and have no lock.
 */
#include "tools/installer/installer_log.h"

#include <cstdarg>
#include <cstdio>

namespace installer {
namespace {

bool g_verbose = false;
// Borrowed from the caller: the strings must outlive the capture.
std::string* g_captured_out = nullptr;
std::string* g_captured_err = nullptr;

void Write(FILE* stream, const char* text) {
  std::string* captured = stream == stdout ? g_captured_out : g_captured_err;
  if (captured) {
    captured->append(text);
    return;
  }
  std::fputs(text, stream);
}

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "Error";
    case LogLevel::kInfo:
      return "Info";
    case LogLevel::kVerbose:
      return "Verbose";
  }
  return "";
}

}  // namespace

void SetVerbose(bool verbose) { g_verbose = verbose; }

bool IsVerbose() { return g_verbose; }

void InstallerLog(LogLevel level, const char* function, const char* format,
                  ...) {
  if (level == LogLevel::kVerbose && !g_verbose) return;
  // Longer messages are cut to 1023 characters; the frame stays whole.
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // The extra 128 bytes hold the level, the function name and the punctuation; a very long
  // function name would cost the end of the message.
  char line[sizeof(message) + 128];
  std::snprintf(line, sizeof(line), "%s: %s(): %s", LevelName(level), function,
                message);
  Write(level == LogLevel::kVerbose ? stdout : stderr, line);
}

void ZipPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first pass only measures and uses up its argument list, so the second needs one of its
  // own.
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error gives a negative length, which is treated as zero.
  std::string text(length > 0 ? length : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  Write(stdout, text.c_str());
}

void WriteStderr(const char* text) { Write(stderr, text); }

void CaptureOutputForTesting(std::string* out, std::string* err) {
  g_captured_out = out;
  g_captured_err = err;
}

}  // namespace installer
