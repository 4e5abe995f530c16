#include "base/json/string_escape.h"

#include <cstdint>

#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

bool AppendEscape(uint32_t cp, std::string* dest) {
  switch (cp) {
    case '\b':
      dest->append("\\b");
      return true;
    case '\f':
      dest->append("\\f");
      return true;
    case '\n':
      dest->append("\\n");
      return true;
    case '\r':
      dest->append("\\r");
      return true;
    case '\t':
      dest->append("\\t");
      return true;
    case '\\':
      dest->append("\\\\");
      return true;
    case '"':
      dest->append("\\\"");
      return true;
    // Keeps JSON embedded in HTML from closing a script element.
    case '<':
      dest->append("\\u003C");
      return true;
    // Line and paragraph separators end lines in JavaScript.
    case 0x2028:
      dest->append("\\u2028");
      return true;
    case 0x2029:
      dest->append("\\u2029");
      return true;
    default:
      if (cp < 0x20) {
        StringAppendF(dest, "\\u%04X", static_cast<unsigned>(cp));
        return true;
      }
      return false;
  }
}

}  // namespace

bool EscapeJSONString(std::string_view str,
                      bool put_in_quotes,
                      std::string* dest) {
  bool valid = true;
  if (put_in_quotes) {
    dest->push_back('"');
  }
  size_t i = 0;
  while (i < str.size()) {
    // Plain ASCII runs are copied as they are.
    size_t run = i;
    while (run < str.size()) {
      unsigned char c = static_cast<unsigned char>(str[run]);
      if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\' || c == '<') {
        break;
      }
      ++run;
    }
    dest->append(str.data() + i, run - i);
    i = run;
    if (i >= str.size()) {
      break;
    }
    uint32_t cp;
    if (!ReadUnicodeCharacter(str, &i, &cp)) {
      cp = kReplacementCharacter;
      valid = false;
    }
    if (!AppendEscape(cp, dest)) {
      WriteUnicodeCharacter(cp, dest);
    }
  }
  if (put_in_quotes) {
    dest->push_back('"');
  }
  return valid;
}

std::string GetQuotedJSONString(std::string_view str) {
  std::string dest;
  EscapeJSONString(str, true, &dest);
  return dest;
}

}  // namespace base
