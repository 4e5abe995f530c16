/*
 * Formats with vprintf() and adds the newline itself, so callers' format strings end without one.
 */
#include "tee/tamsel_auth/print_line.h"

#include <cstdarg>
#include <cstdio>

namespace tamsel_auth {

void PrintLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
}

}  // namespace tamsel_auth
