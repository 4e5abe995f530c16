// The library's messages: one line each on standard output, flushed at once
// so that they interleave with the host's own output in order.

#ifndef TEE_TAMSEL_AUTH_PRINT_LINE_H_
#define TEE_TAMSEL_AUTH_PRINT_LINE_H_

namespace tamsel_auth {

void PrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tamsel_auth

#endif  // TEE_TAMSEL_AUTH_PRINT_LINE_H_
