#include "base/json/json_number.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace base::internal {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The end of the JSON number that starts at |begin|, read as RapidJSON
// reads it (as far as the grammar goes), or npos when the text there is not
// a number.
size_t NumberEnd(std::string_view text, size_t begin) {
  size_t i = begin;
  const auto digits = [&] {
    const size_t first = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i > first;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return std::string_view::npos;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return std::string_view::npos;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return std::string_view::npos;
  }
  return i;
}

// Writes the double of text[begin, end) over it, when it is one and its
// shortest form is no longer.
bool RespellNumber(std::string& text, size_t begin, size_t end) {
  std::optional<Value> value =
      ConvertJsonNumber(std::string_view(text).substr(begin, end - begin));
  if (!value || !value->is_double()) return false;
  // Scientific keeps the value a double when read again ("5e+00", not "5").
  char spelled[32];
  auto [spelled_end, ec] =
      std::to_chars(spelled, spelled + sizeof(spelled), value->GetDouble(),
                    std::chars_format::scientific);
  const size_t length = static_cast<size_t>(spelled_end - spelled);
  if (ec != std::errc() || length > end - begin) return false;
  std::copy(spelled, spelled_end, text.begin() + static_cast<ptrdiff_t>(begin));
  std::fill(text.begin() + static_cast<ptrdiff_t>(begin + length),
            text.begin() + static_cast<ptrdiff_t>(end), ' ');
  return true;
}

}  // namespace

std::optional<Value> ConvertJsonNumber(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const bool integral = std::none_of(begin, end, [](char c) {
    return c == '.' || c == 'e' || c == 'E';
  });
  if (integral) {
    int i = 0;
    auto [ptr, ec] = std::from_chars(begin, end, i);
    if (ec == std::errc() && ptr == end) {
      return Value(i);
    }
  }
  double d = 0;
  auto [ptr, ec] = std::from_chars(begin, end, d);
  if (ec == std::errc() && ptr == end) {
    return Value(d);
  }
  if (ec != std::errc::result_out_of_range) {
    return std::nullopt;
  }
  // Out of range either way: only an underflow is kept, as a zero.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t());
  std::string copy(text);
  d = strtod_l(copy.c_str(), nullptr, c_locale);
  if (!std::isfinite(d)) {
    return std::nullopt;
  }
  return Value(d);
}

bool RespellDoublesInPlace(std::string& text) {
  bool changed = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // Up to the closing quote, or the end of unterminated text.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || IsDigit(c)) {
      const size_t end = NumberEnd(text, i);
      if (end == std::string::npos) {
        ++i;
        continue;
      }
      changed |= RespellNumber(text, i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return changed;
}

}  // namespace base::internal
