/*
 * Decodes and encodes one code point at a time in UTF-8 and UTF-16. The readers fetch the first
 * unit unchecked, so *index must be below src.size(). They move *index on failure too, which keeps
 * a caller's loop going, but set *code_point only on success. The writers pick the sequence length
 * from the value alone and do not validate it.
 */
#include "base/strings/utf_string_conversion_utils.h"

#include "base/strings/string_util.h"

namespace base {

bool ReadUnicodeCharacter(std::string_view src, size_t* index,
                          uint32_t* code_point) {
  const auto byte = [&](size_t i) {
    return static_cast<uint8_t>(src[i]);
  };
  size_t i = *index;
  uint8_t lead = byte(i++);
  if (lead < 0x80) {
    *code_point = lead;
    *index = i;
    return true;
  }
  size_t trail_count;
  uint8_t second_min = 0x80;
  uint8_t second_max = 0xBF;
  uint32_t value;
  // C0 and C1 could only start overlong forms of ASCII, and 80 to BF are trail bytes, so these
  // leads, like F5 and up, fail after one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail_count = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail_count = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;  // No overlong forms.
    if (lead == 0xED) second_max = 0x9F;  // No surrogates.
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail_count = 3;
    value = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;  // No overlong forms.
    if (lead == 0xF4) second_max = 0x8F;  // Nothing above U+10FFFF.
  } else {
    *index = i;
    return false;
  }
  for (size_t n = 0; n < trail_count; ++n) {
    uint8_t min = n == 0 ? second_min : 0x80;
    uint8_t max = n == 0 ? second_max : 0xBF;
    // The byte that breaks the sequence is not consumed, as it may start the next character: E2 82
    // 7A fails with the index on 7A, which then reads as 'z'.
    if (i >= src.size() || byte(i) < min || byte(i) > max) {
      *index = i;
      return false;
    }
    // Each trail byte adds six bits: C3 A9 starts with 3, then (3 << 6) | 0x29 gives 0xE9.
    value = (value << 6) | (byte(i++) & 0x3F);
  }
  *index = i;
  *code_point = value;
  return true;
}

bool ReadUnicodeCharacter(std::u16string_view src, size_t* index,
                          uint32_t* code_point) {
  char16_t unit = src[(*index)++];
  if (unit < 0xD800 || unit > 0xDFFF) {
    *code_point = unit;
    return true;
  }
  // A high surrogate without a low one after it fails with only itself consumed, so the next unit
  // is read afresh.
  if (unit <= 0xDBFF && *index < src.size() && src[*index] >= 0xDC00 &&
      src[*index] <= 0xDFFF) {
    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    char16_t low = src[(*index)++];
    *code_point = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                  (low - 0xDC00);
    return true;
  }
  return false;  // A lone surrogate.
}

void WriteUnicodeCharacter(uint32_t code_point, std::string* output) {
  if (code_point < 0x80) {
    output->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    output->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    output->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    output->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    output->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    output->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    output->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

void WriteUnicodeCharacter(uint32_t code_point, std::u16string* output) {
  if (code_point < 0x10000) {
    output->push_back(static_cast<char16_t>(code_point));
  } else {
    // This leaves 20 bits to split in two: 0x1F600 becomes 0xF600, which is written as D83D DE00.
    code_point -= 0x10000;
    output->push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    output->push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
  }
}

}  // namespace base
