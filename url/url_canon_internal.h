// Byte classes and escaping helpers shared by the canonicalisers.

#ifndef URL_URL_CANON_INTERNAL_H_
#define URL_URL_CANON_INTERNAL_H_

#include <cstdint>
#include <string_view>

#include "url/url_canon.h"

namespace url {

bool IsQuerySafe(unsigned char c);
bool IsUserInfoSafe(unsigned char c);
bool IsUnreserved(unsigned char c);

// The value of a hexadecimal digit (see base::IsHexDigit).
inline int HexValue(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

void AppendEscapedByte(unsigned char c, CanonOutput* out);
void AppendEscapedCodePoint(uint32_t code_point, CanonOutput* out);

// Decodes "%XY" at |*i| (pointing at the '%') into |*value| and moves |*i|
// to the last hex digit.
bool DecodeEscaped(std::string_view text, int32_t* i, int32_t end,
                   unsigned char* value);

// Writes |text| with every byte from 0x80 on as escaped UTF-8 (an invalid
// sequence as U+FFFD), the ASCII bytes for which |escape| holds escaped, and
// the other bytes as they are. False when |text| held invalid UTF-8.
template <typename EscapePredicate>
bool AppendEscapedText(std::string_view text, EscapePredicate escape,
                       CanonOutput* out) {
  bool ok = true;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      ok &= AppendEscapedUtf8(text, &i, out);
    } else if (escape(c)) {
      AppendEscapedByte(c, out);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  return ok;
}

// Writes |text| with bytes below 0x20 and above 0x7E as escaped UTF-8 and
// every other byte as is (the path-like schemes). False on invalid UTF-8.
bool AppendControlEscaped(std::string_view text, CanonOutput* out);

}  // namespace url

#endif  // URL_URL_CANON_INTERNAL_H_
