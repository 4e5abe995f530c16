/*
 * Escapes through CHexEscape; the limited overload cuts the raw bytes before escaping, so no
 * escape sequence is split and the output may exceed the limit.
 */
#include "base/strings/log_escape.h"

#include "absl/strings/escaping.h"

namespace base {

std::string EscapeForLog(std::string_view text) {
  return absl::CHexEscape(absl::string_view(text.data(), text.size()));
}

std::string EscapeForLog(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return EscapeForLog(text);
  return EscapeForLog(text.substr(0, max_bytes)) + "... (" +
         std::to_string(text.size()) + " bytes)";
}

}  // namespace base
