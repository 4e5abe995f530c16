// Escaping of text for JSON string literals.
#ifndef BASE_JSON_STRING_ESCAPE_H_
#define BASE_JSON_STRING_ESCAPE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Appends str to dest as the body of a JSON string (in quotes when
// put_in_quotes): '"', '\\', "\b\f\n\r\t" get their short escapes, other
// control characters "\u00XX" (upper-case hex), '<' "\u003C", U+2028 and
// U+2029 their \u escapes; all other characters stay as UTF-8. Bytes that
// are not valid UTF-8 become U+FFFD, and then the result is false.
bool EscapeJSONString(std::string_view str,
                      bool put_in_quotes,
                      std::string* dest);

// The number of bytes EscapeJSONString would append, without building the
// text: what a value will take once written, counted before it is.
size_t EscapedJSONStringSize(std::string_view str, bool put_in_quotes);

// The same, returned with quotes.
std::string GetQuotedJSONString(std::string_view str);

}  // namespace base

#endif  // BASE_JSON_STRING_ESCAPE_H_
