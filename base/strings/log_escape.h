// Text from outside the process (a peer's request, a pushed setting) as it
// may appear in a log line: line breaks, quotes, backslashes, control and
// non-ASCII bytes escaped (C style, \n and \x01), so that the text can
// never forge or break a log line.

#ifndef BASE_STRINGS_LOG_ESCAPE_H_
#define BASE_STRINGS_LOG_ESCAPE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

std::string EscapeForLog(std::string_view text);

// The same for text that a peer may make as long as it likes: at most its
// first |max_bytes| bytes, escaped, then "... (N bytes)" when it is longer,
// so that a line stays short however long the text.
std::string EscapeForLog(std::string_view text, size_t max_bytes);

}  // namespace base

#endif  // BASE_STRINGS_LOG_ESCAPE_H_
