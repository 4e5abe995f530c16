// Low-level UTF-8 and UTF-16 character reading and writing.

#ifndef BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Reads one character at |*index| and moves |*index| past it. On an invalid
// or truncated sequence returns false and moves past its longest valid
// prefix (at least one byte), so that each bad sequence counts once.
bool ReadUnicodeCharacter(std::string_view src, size_t* index,
                          uint32_t* code_point);
bool ReadUnicodeCharacter(std::u16string_view src, size_t* index,
                          uint32_t* code_point);

// Appends |code_point| (a valid code point) encoded.
void WriteUnicodeCharacter(uint32_t code_point, std::string* output);
void WriteUnicodeCharacter(uint32_t code_point, std::u16string* output);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
