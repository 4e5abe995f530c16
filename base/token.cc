/*
 * Creates random tokens and converts them to and from a fixed-width hexadecimal text, in which
 * each 64-bit word takes exactly 16 digits.
 */
#include "base/token.h"

#include <cinttypes>

#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"

namespace base {

Token Token::CreateRandom() {
  uint64_t words[2];
  RandBytes(words, sizeof(words));
  return Token(words[0], words[1]);
}

std::string Token::ToString() const {
  // Zero padding keeps small words at full width: Token(0, 1) gives 31 zeros and a 1.
  return StringPrintf("%016" PRIX64 "%016" PRIX64, high_, low_);
}

std::optional<Token> Token::FromString(std::string_view text) {
  // Guarantees that the split at 16 below yields two full words.
  if (text.size() != 32) return std::nullopt;
  for (char c : text) {
    if (!IsHexDigit(c)) return std::nullopt;  // No sign or prefix.
  }
  uint64_t high = 0;
  uint64_t low = 0;
  if (!HexStringToUInt64(text.substr(0, 16), &high) ||
      !HexStringToUInt64(text.substr(16), &low)) {
    return std::nullopt;
  }
  return Token(high, low);
}

}  // namespace base
