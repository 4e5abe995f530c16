/*
 * Converts whole strings between UTF-8 and UTF-16. Both directions, and the ASCII helpers, run
 * through ConvertUnicode, which reads and writes one character per step. The forms that return a
 * string drop its success flag, so their callers are not told that something was replaced.
 */
#include "base/strings/utf_string_conversions.h"

#include <cstdint>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {
namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

template <typename In, typename Out>
bool ConvertUnicode(In src, Out* output) {
  output->clear();
  // Only a starting size: one UTF-16 unit can need three bytes of UTF-8, so the output may still
  // grow.
  output->reserve(src.size());
  bool success = true;
  size_t i = 0;
  while (i < src.size()) {
    uint32_t code_point = 0;
    if (ReadUnicodeCharacter(src, &i, &code_point) &&
        IsValidCodepoint(code_point)) {
      WriteUnicodeCharacter(code_point, output);
    } else {
      // The failed read has already moved i past the bad units, so the loop carries on after a
      // single replacement.
      WriteUnicodeCharacter(kReplacementCharacter, output);
      success = false;
    }
  }
  return success;
}

}  // namespace

bool UTF8ToUTF16(const char* src, size_t src_len, std::u16string* output) {
  return ConvertUnicode(std::string_view(src, src_len), output);
}

std::u16string UTF8ToUTF16(std::string_view utf8) {
  std::u16string result;
  ConvertUnicode(utf8, &result);
  return result;
}

bool UTF16ToUTF8(const char16_t* src, size_t src_len, std::string* output) {
  return ConvertUnicode(std::u16string_view(src, src_len), output);
}

std::string UTF16ToUTF8(std::u16string_view utf16) {
  std::string result;
  ConvertUnicode(utf16, &result);
  return result;
}

// Text that is not ASCII after all is converted, not trusted: these run on
// outside input too.
std::u16string ASCIIToUTF16(std::string_view ascii) {
  return UTF8ToUTF16(ascii);
}

std::string UTF16ToASCII(std::u16string_view utf16) {
  return UTF16ToUTF8(utf16);
}

}  // namespace base
