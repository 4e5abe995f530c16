#include "base/strings/string_util.h"

#include <algorithm>
#include <cstring>

#include "base/strings/utf_string_conversion_utils.h"

namespace base {

std::string ToLowerASCII(std::string_view str) {
  std::string out(str);
  for (char& c : out) c = ToLowerASCII(c);
  return out;
}

std::string ToUpperASCII(std::string_view str) {
  std::string out(str);
  for (char& c : out) c = ToUpperASCII(c);
  return out;
}

int CompareCaseInsensitiveASCII(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && i < b.size()) {
    char lower_a = ToLowerASCII(a[i]);
    char lower_b = ToLowerASCII(b[i]);
    if (lower_a < lower_b) return -1;
    if (lower_a > lower_b) return 1;
    ++i;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsCaseInsensitiveASCII(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareCaseInsensitiveASCII(a, b) == 0;
}

bool StartsWith(std::string_view str, std::string_view search_for,
                CompareCase case_sensitivity) {
  if (search_for.size() > str.size()) return false;
  std::string_view head = str.substr(0, search_for.size());
  return case_sensitivity == CompareCase::SENSITIVE
             ? head == search_for
             : EqualsCaseInsensitiveASCII(head, search_for);
}

bool EndsWith(std::string_view str, std::string_view search_for,
              CompareCase case_sensitivity) {
  if (search_for.size() > str.size()) return false;
  std::string_view tail = str.substr(str.size() - search_for.size());
  return case_sensitivity == CompareCase::SENSITIVE
             ? tail == search_for
             : EqualsCaseInsensitiveASCII(tail, search_for);
}

namespace {

TrimPositions TrimStringT(std::string_view input, std::string_view trim_chars,
                          TrimPositions positions, std::string_view* output) {
  size_t begin = (positions & TRIM_LEADING)
                     ? input.find_first_not_of(trim_chars)
                     : 0;
  size_t last = (positions & TRIM_TRAILING)
                    ? input.find_last_not_of(trim_chars)
                    : input.size() - 1;
  if (input.empty() || begin == std::string_view::npos ||
      last == std::string_view::npos) {
    *output = std::string_view();
    bool input_was_empty = input.empty();
    return input_was_empty ? TRIM_NONE : positions;
  }
  *output = input.substr(begin, last - begin + 1);
  return static_cast<TrimPositions>(
      (begin != 0 ? TRIM_LEADING : 0) |
      (last != input.size() - 1 ? TRIM_TRAILING : 0));
}

}  // namespace

bool TrimString(std::string_view input, std::string_view trim_chars,
                std::string* output) {
  std::string_view trimmed;
  TrimPositions result = TrimStringT(input, trim_chars, TRIM_ALL, &trimmed);
  *output = std::string(trimmed);
  return result != TRIM_NONE;
}

std::string_view TrimString(std::string_view input,
                            std::string_view trim_chars,
                            TrimPositions positions) {
  std::string_view trimmed;
  TrimStringT(input, trim_chars, positions, &trimmed);
  return trimmed;
}

TrimPositions TrimWhitespaceASCII(std::string_view input,
                                  TrimPositions positions,
                                  std::string* output) {
  std::string_view trimmed;
  TrimPositions result =
      TrimStringT(input, kWhitespaceASCII, positions, &trimmed);
  *output = std::string(trimmed);
  return result;
}

std::string_view TrimWhitespaceASCII(std::string_view input,
                                     TrimPositions positions) {
  return TrimString(input, kWhitespaceASCII, positions);
}

TrimPositions TrimWhitespace(std::string_view input, TrimPositions positions,
                             std::string* output) {
  return TrimWhitespaceASCII(input, positions, output);
}

std::string CollapseWhitespaceASCII(std::string_view text,
                                    bool trim_sequences_with_line_breaks) {
  std::string result;
  result.reserve(text.size());
  // Leading white space is dropped as if a line break preceded it.
  bool in_whitespace = true;
  bool already_trimmed = true;
  for (char c : text) {
    if (IsAsciiWhitespace(c)) {
      if (!in_whitespace) {
        in_whitespace = true;
        result.push_back(' ');
      }
      if (trim_sequences_with_line_breaks && !already_trimmed &&
          (c == '\n' || c == '\r')) {
        already_trimmed = true;
        result.pop_back();
      }
    } else {
      in_whitespace = false;
      already_trimmed = false;
      result.push_back(c);
    }
  }
  if (in_whitespace && !already_trimmed) result.pop_back();
  return result;
}

bool IsStringASCII(std::string_view str) {
  return std::all_of(str.begin(), str.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

bool IsValidCodepoint(uint32_t code_point) {
  return code_point < 0xD800u ||
         (code_point >= 0xE000u && code_point <= 0x10FFFFu);
}

bool IsValidCharacter(uint32_t code_point) {
  return code_point < 0xD800u ||
         (code_point >= 0xE000u && code_point < 0xFDD0u) ||
         (code_point > 0xFDEFu && code_point <= 0x10FFFFu &&
          (code_point & 0xFFFEu) != 0xFFFEu);
}

namespace {

bool IsStringUTF8T(std::string_view str, bool (*is_valid)(uint32_t)) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t i = 0;
  while (i < str.size()) {
    // Runs of ASCII, eight bytes at a time.
    uint64_t word;
    if (i + sizeof(word) <= str.size()) {
      memcpy(&word, str.data() + i, sizeof(word));
      if ((word & kHighBits) == 0) {
        i += sizeof(word);
        continue;
      }
    }
    uint32_t code_point = 0;
    if (!ReadUnicodeCharacter(str, &i, &code_point) || !is_valid(code_point))
      return false;
  }
  return true;
}

}  // namespace

bool IsStringUTF8(std::string_view str) {
  return IsStringUTF8T(str, &IsValidCharacter);
}

bool IsStringUTF8AllowingNoncharacters(std::string_view str) {
  return IsStringUTF8T(str, &IsValidCodepoint);
}

void TruncateUTF8ToByteSize(const std::string& input, size_t byte_size,
                            std::string* output) {
  if (byte_size >= input.size()) {
    *output = input;
    return;
  }
  // Walk back from the cut to the start of the last whole, valid character.
  std::string_view head(input.data(), byte_size);
  size_t end = byte_size;
  while (end > 0) {
    size_t start = end - 1;
    // At most four bytes back to the lead byte of the last character.
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(head[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t pos = start;
    uint32_t code_point = 0;
    if (ReadUnicodeCharacter(head.substr(0, end), &pos, &code_point) &&
        pos == end && IsValidCharacter(code_point)) {
      break;
    }
    end = start;
  }
  output->assign(input.data(), end);
}

namespace {

template <typename Parts>
std::string JoinStringT(const Parts& parts, std::string_view separator) {
  std::string result;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) result.append(separator);
    result.append(part);
    first = false;
  }
  return result;
}

}  // namespace

std::string JoinString(const std::vector<std::string>& parts,
                       std::string_view separator) {
  return JoinStringT(parts, separator);
}

std::string JoinString(const std::vector<std::string_view>& parts,
                       std::string_view separator) {
  return JoinStringT(parts, separator);
}

std::string JoinString(std::initializer_list<std::string_view> parts,
                       std::string_view separator) {
  return JoinStringT(parts, separator);
}

bool ReplaceChars(std::string_view input, std::string_view replace_chars,
                  std::string_view replace_with, std::string* output) {
  std::string result;
  result.reserve(input.size());
  bool replaced = false;
  for (char c : input) {
    if (replace_chars.find(c) != std::string_view::npos) {
      result.append(replace_with);
      replaced = true;
    } else {
      result.push_back(c);
    }
  }
  *output = std::move(result);
  return replaced;
}

bool RemoveChars(std::string_view input, std::string_view remove_chars,
                 std::string* output) {
  return ReplaceChars(input, remove_chars, std::string_view(), output);
}

void ReplaceSubstringsAfterOffset(std::string* str, size_t start_offset,
                                  std::string_view find_this,
                                  std::string_view replace_with) {
  if (find_this.empty()) return;
  size_t found = str->find(find_this, start_offset);
  if (found == std::string::npos) return;
  // The result is built beside the text in one pass: replacing in place
  // would move the rest of the text at every occurrence. Both views may
  // point into |str|, which stays intact until the swap.
  std::string result;
  result.reserve(str->size());
  size_t copied = 0;
  do {
    result.append(*str, copied, found - copied);
    result.append(replace_with);
    copied = found + find_this.size();
  } while ((found = str->find(find_this, copied)) != std::string::npos);
  result.append(*str, copied);
  str->swap(result);
}

void ReplaceFirstSubstringAfterOffset(std::string* str, size_t start_offset,
                                      std::string_view find_this,
                                      std::string_view replace_with) {
  if (find_this.empty()) return;
  const size_t found = str->find(find_this, start_offset);
  if (found != std::string::npos)
    str->replace(found, find_this.size(), replace_with);
}

}  // namespace base
