// ASCII-oriented string helpers: trimming, case, comparison, replacement,
// joining, and UTF-8 validation and truncation.

#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// " \t\n\v\f\r".
inline constexpr char kWhitespaceASCII[] = " \t\n\v\f\r";

constexpr bool IsAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char ToLowerASCII(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr char ToUpperASCII(char c) {
  return IsAsciiLower(c) ? static_cast<char>(c - ('a' - 'A')) : c;
}

std::string ToLowerASCII(std::string_view str);
std::string ToUpperASCII(std::string_view str);

// <0, 0 or >0 like strcmp, ignoring ASCII case.
int CompareCaseInsensitiveASCII(std::string_view a, std::string_view b);
bool EqualsCaseInsensitiveASCII(std::string_view a, std::string_view b);

enum class CompareCase { SENSITIVE, INSENSITIVE_ASCII };
bool StartsWith(std::string_view str, std::string_view search_for,
                CompareCase case_sensitivity = CompareCase::SENSITIVE);
bool EndsWith(std::string_view str, std::string_view search_for,
              CompareCase case_sensitivity = CompareCase::SENSITIVE);

enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// Removes any of |trim_chars| from the chosen ends. The TrimPositions result
// says which ends had something removed.
bool TrimString(std::string_view input, std::string_view trim_chars,
                std::string* output);
std::string_view TrimString(std::string_view input,
                            std::string_view trim_chars,
                            TrimPositions positions);
TrimPositions TrimWhitespaceASCII(std::string_view input,
                                  TrimPositions positions,
                                  std::string* output);
std::string_view TrimWhitespaceASCII(std::string_view input,
                                     TrimPositions positions);
// Same as TrimWhitespaceASCII: text here is UTF-8 and only ASCII white space
// is trimmed.
TrimPositions TrimWhitespace(std::string_view input, TrimPositions positions,
                             std::string* output);

// Trims both ends and turns every inner run of white space into one space.
// With |trim_sequences_with_line_breaks| a run that contains CR or LF is
// removed entirely instead.
std::string CollapseWhitespaceASCII(std::string_view text,
                                    bool trim_sequences_with_line_breaks);

bool IsStringASCII(std::string_view str);
// Valid UTF-8 with no surrogates and no non-characters.
bool IsStringUTF8(std::string_view str);
bool IsStringUTF8AllowingNoncharacters(std::string_view str);
// A Unicode scalar value that is not a non-character (U+FDD0..U+FDEF and
// the last two code points of every plane).
bool IsValidCharacter(uint32_t code_point);
// A Unicode scalar value: below U+110000 and not a surrogate.
bool IsValidCodepoint(uint32_t code_point);

// Cuts |input| to at most |byte_size| bytes without splitting a character;
// an invalid sequence at the cut is dropped as well.
void TruncateUTF8ToByteSize(const std::string& input, size_t byte_size,
                            std::string* output);

std::string JoinString(const std::vector<std::string>& parts,
                       std::string_view separator);
std::string JoinString(const std::vector<std::string_view>& parts,
                       std::string_view separator);
std::string JoinString(std::initializer_list<std::string_view> parts,
                       std::string_view separator);

// Replaces every character of |replace_chars| in |input| by |replace_with|.
// Returns whether anything was replaced.
bool ReplaceChars(std::string_view input, std::string_view replace_chars,
                  std::string_view replace_with, std::string* output);
bool RemoveChars(std::string_view input, std::string_view remove_chars,
                 std::string* output);

// Replaces every (or the first) |find_this| at or after |start_offset|. An
// empty |find_this| replaces nothing.
void ReplaceSubstringsAfterOffset(std::string* str, size_t start_offset,
                                  std::string_view find_this,
                                  std::string_view replace_with);
void ReplaceFirstSubstringAfterOffset(std::string* str, size_t start_offset,
                                      std::string_view find_this,
                                      std::string_view replace_with);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
