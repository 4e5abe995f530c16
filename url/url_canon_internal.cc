/*
 * Supplies the byte-level work that the canonicalisers build on: growing the output buffer,
 * deciding which bytes may be copied, and reading and writing percent escapes. Escapes are written
 * in upper-case hex, and a character outside ASCII is escaped byte by byte from its UTF-8 form.
 * Functions that read at a position leave it on the last byte they consume, so the caller's loop
 * steps on with its own increment.
 */
#include "url/url_canon_internal.h"

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace url {

bool CanonOutput::Reserve(size_t size) {
  if (size > kMaxCapacity) {
    return false;
  }
  size_t capacity = str_->capacity() < 16 ? 16 : str_->capacity();
  // Cannot overflow, as |size| is at most 2^30. From 16, a request for 40 goes to 32, then 64; a
  // start that is no power of two may pass the limit and is cut back to it below, which still
  // covers |size|.
  while (capacity < size) {
    capacity *= 2;
  }
  if (capacity > kMaxCapacity) {
    capacity = kMaxCapacity;
  }
  if (capacity > str_->capacity()) {
    str_->reserve(capacity);
  }
  return true;
}

bool IsQuerySafe(unsigned char c) {
  return c >= 0x21 && c <= 0x7E && c != '"' && c != '#' && c != '\'' &&
         c != '<' && c != '>';
}

bool IsUserInfoSafe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '!':
    case '$':
    case '%':
    case '&':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '_':
    case '~':
      return true;
    default:
      return false;
  }
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~';
}

void AppendEscapedByte(unsigned char c, CanonOutput* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
  out->Append(std::string_view(escaped, 3));
}

void AppendEscapedCodePoint(uint32_t code_point, CanonOutput* out) {
  std::string utf8;
  base::WriteUnicodeCharacter(code_point, &utf8);
  for (char c : utf8) {
    AppendEscapedByte(static_cast<unsigned char>(c), out);
  }
}

bool DecodeEscaped(std::string_view text, int32_t* i, int32_t end,
                   unsigned char* value) {
  // Both digits must lie before |end|; on failure |i| and |value| are untouched.
  if (*i + 2 >= end || !base::IsHexDigit(text[*i + 1]) ||
      !base::IsHexDigit(text[*i + 2])) {
    return false;
  }
  *value = static_cast<unsigned char>(HexValue(text[*i + 1]) * 16 +
                                      HexValue(text[*i + 2]));
  *i += 2;
  return true;
}

namespace {

bool IsValidUrlCodePoint(uint32_t cp) {
  if (cp < 0xD800) {
    return true;
  }
  if (cp >= 0xE000 && cp <= 0xFDCF) {
    return true;
  }
  // Leaves out U+FDD0 to U+FDEF and the last two code points of each plane: 0x1FFFF & 0xFFFE is
  // 0xFFFE, so that one is refused.
  return cp >= 0xFDF0 && cp <= 0x10FFFF && (cp & 0xFFFE) != 0xFFFE;
}

}  // namespace

bool AppendEscapedUtf8(std::string_view text, size_t* begin,
                       CanonOutput* out) {
  size_t next = *begin;
  uint32_t code_point = 0;
  bool ok = base::ReadUnicodeCharacter(text, &next, &code_point) &&
            IsValidUrlCodePoint(code_point);
  if (!ok) {
    code_point = 0xFFFD;
  }
  AppendEscapedCodePoint(code_point, out);
  *begin = next - 1;
  return ok;
}

void AppendInvalidBytes(std::string_view text, CanonOutput* out) {
  AppendEscapedText(
      text, [](unsigned char c) { return c <= 0x20 || c == 0x7F; }, out);
}

// Unlike AppendInvalidBytes, copies a space and passes on the result of the escaping.
bool AppendControlEscaped(std::string_view text, CanonOutput* out) {
  return AppendEscapedText(
      text, [](unsigned char c) { return c < 0x20 || c == 0x7F; }, out);
}

}  // namespace url
