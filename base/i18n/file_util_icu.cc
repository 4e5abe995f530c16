/*
 * Decodes a UTF-8 name one character at a time and refuses it at the first that cannot stand in a
 * file name. Every character faces the fixed set and ICU's character types; the first and the last
 * also face the stricter rule for the ends.
 */
#include "base/i18n/file_util_icu.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <string_view>

#include "base/strings/utf_string_conversion_utils.h"

namespace base::i18n {
namespace {

bool IsIllegalCharacter(uint32_t c) {
  constexpr std::u32string_view kIllegal = U"\"~*/:<>?\\|";
  if (kIllegal.find(static_cast<char32_t>(c)) != std::u32string_view::npos) {
    return true;
  }
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// Not allowed at either end of a name.
bool IsIllegalAtEnds(uint32_t c) {
  return c == '.' || u_isUWhiteSpace(static_cast<UChar32>(c));
}

}  // namespace

bool IsFilenameLegal(std::string_view file_name) {
  if (file_name.empty()) return false;
  uint32_t last = 0;
  for (size_t index = 0; index < file_name.size();) {
    const bool at_start = index == 0;
    uint32_t c = 0;
    // Moves index past the character it decodes, so the loop needs no increment and at_start has
    // to be taken beforehand.
    if (!ReadUnicodeCharacter(file_name, &index, &c)) return false;
    if (IsIllegalCharacter(c)) return false;
    if (at_start && IsIllegalAtEnds(c)) return false;
    last = c;
  }
  // Which character is last is known once the loop ends: "a." passes every turn and is refused
  // here.
  return !IsIllegalAtEnds(last);
}

}  // namespace base::i18n
