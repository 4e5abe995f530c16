#include "base/json/string_escape.h"

#include <cstdint>
#include <cstdio>

namespace base {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Decodes one UTF-8 character at *index and advances past it. An invalid
// sequence yields false and advances past its longest valid-looking prefix
// (at least one byte), so each broken sequence becomes one U+FFFD.
bool ReadUtf8Character(std::string_view s, size_t* index, uint32_t* out) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t lead = byte(*index);
  ++*index;
  if (lead < 0x80) {
    *out = lead;
    return true;
  }
  int trail;
  uint32_t cp;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // no overlong forms
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return false;
  }
  for (int i = 0; i < trail; ++i) {
    if (*index >= s.size()) {
      return false;
    }
    uint8_t b = byte(*index);
    if (b < lower || b > upper) {
      return false;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++*index;
  }
  *out = cp;
  return true;
}

void AppendUtf8(uint32_t cp, std::string* dest) {
  if (cp < 0x80) {
    dest->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    dest->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    dest->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    dest->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    dest->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    dest->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    dest->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    dest->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    dest->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    dest->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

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
        char buf[8];
        std::snprintf(buf, sizeof(buf), "\\u%04X", static_cast<unsigned>(cp));
        dest->append(buf);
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
    if (!ReadUtf8Character(str, &i, &cp)) {
      cp = kReplacementCharacter;
      valid = false;
    }
    if (!AppendEscape(cp, dest)) {
      AppendUtf8(cp, dest);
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
