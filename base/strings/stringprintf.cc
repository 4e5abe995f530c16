/*
 * Formats printf-style arguments into std::string. The other functions all pass their arguments to
 * StringAppendV, which tries a stack buffer first and formats again straight into the string when
 * the text is too long.
 */
#include "base/strings/stringprintf.h"

#include <cstdio>

namespace base {

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

std::string StringPrintV(const char* format, va_list ap) {
  std::string result;
  StringAppendV(&result, format, ap);
  return result;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  char stack_buffer[1024];
  va_list ap_copy;
  // vsnprintf uses up the va_list it is given, and long text needs a second pass, so each pass
  // gets its own copy of ap.
  va_copy(ap_copy, ap);
  int needed = vsnprintf(stack_buffer, sizeof(stack_buffer), format, ap_copy);
  va_end(ap_copy);
  if (needed < 0) return;  // An encoding error: append nothing.
  if (static_cast<size_t>(needed) < sizeof(stack_buffer)) {
    dst->append(stack_buffer, needed);
    return;
  }
  size_t old_size = dst->size();
  // The extra byte takes the terminator vsnprintf writes, and the last resize drops it: 3 old
  // characters and needed = 2000 give sizes 2004, then 2003.
  dst->resize(old_size + needed + 1);
  va_copy(ap_copy, ap);
  vsnprintf(dst->data() + old_size, needed + 1, format, ap_copy);
  va_end(ap_copy);
  dst->resize(old_size + needed);
}

}  // namespace base
