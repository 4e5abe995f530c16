/*
 * Classifies the bytes of HTTP names and values, and walks header text with two iterators.
 * HeaderLineIterator cuts the text into lines and yields those with a valid name;
 * ValueListIterator splits a single value. Both return views into the caller's text, which must
 * outlive them, and their accessors are meaningful after GetNext has returned true.
 */
#include "net/http/http_syntax.h"

#include <algorithm>

#include "base/strings/string_util.h"

namespace net {
namespace {

// Space and tab are not listed because IsTokenByte already rejects bytes below 0x21.
constexpr std::string_view kSeparators = "\"(),/:;<=>?@[\\]{}";

// Several of these carry commas inside one value, such as the date "Sun, 06 Nov 1994", which
// splitting would tear apart.
constexpr std::string_view kUnsplitHeaders[] = {
    "date",
    "expires",
    "last-modified",
    "location",
    "retry-after",
    "set-cookie",
    "www-authenticate",
    "proxy-authenticate",
    "strict-transport-security",
};

}  // namespace

bool HttpSyntax::IsTokenByte(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 0x21 && byte <= 0x7e &&
         kSeparators.find(c) == std::string_view::npos;
}

bool HttpSyntax::IsHttpToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenByte);
}

bool HttpSyntax::IsAcceptableHeaderValue(std::string_view text) {
  // The explicit length of 3 is needed because the literal starts with NUL and would otherwise
  // make an empty view.
  return text.find_first_of(std::string_view("\0\n\r", 3)) ==
         std::string_view::npos;
}

bool HttpSyntax::IsUnsplitHeader(std::string_view name) {
  return std::any_of(std::begin(kUnsplitHeaders), std::end(kUnsplitHeaders),
                     [&](std::string_view unsplit) {
                       return base::EqualsCaseInsensitiveASCII(name, unsplit);
                     });
}

std::string_view HttpSyntax::TrimSpaceTab(std::string_view text) {
  return base::TrimString(text, " \t", base::TRIM_ALL);
}

HeaderLineIterator::HeaderLineIterator(std::string_view text, char delimiter)
    : text_(text), delimiter_(delimiter) {}

bool HeaderLineIterator::GetNext() {
  while (position_ < text_.size()) {
    size_t end = text_.find(delimiter_, position_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(position_, end - position_);
    position_ = end + 1;
    // Tested before any trimming, which would hide the leading blank that marks a continuation.
    if (line.empty() || HttpSyntax::IsSpaceOrTab(line.front())) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = HttpSyntax::TrimSpaceTab(line.substr(0, colon));
    if (!HttpSyntax::IsHttpToken(name)) continue;
    name_ = name;
    value_ = HttpSyntax::TrimSpaceTab(line.substr(colon + 1));
    // A trimmed-away value may not point into the text. value_offset subtracts pointers, so an
    // empty view at the line's end is used instead.
    if (value_.empty()) value_ = line.substr(line.size());
    return true;
  }
  return false;
}

ValueListIterator::ValueListIterator(std::string_view text, char delimiter,
                                     bool ignore_empty_values)
    : text_(text),
      delimiter_(delimiter),
      ignore_empty_values_(ignore_empty_values) {}

bool ValueListIterator::GetNext() {
  // The end is tracked by done_, not by position_, so "a," still yields an empty value after "a",
  // and empty text yields one empty value.
  while (!done_) {
    size_t end = position_;
    bool in_quotes = false;
    for (; end < text_.size(); ++end) {
      char c = text_[end];
      // Skips the escaped byte, so \" does not close the quotes. An unclosed quote runs to the end
      // of the text.
      if (in_quotes && c == '\\' && end + 1 < text_.size()) {
        ++end;
      } else if (c == '"') {
        in_quotes = !in_quotes;
      } else if (!in_quotes && c == delimiter_) {
        break;
      }
    }
    std::string_view value = text_.substr(position_, end - position_);
    if (end >= text_.size()) {
      done_ = true;
    } else {
      position_ = end + 1;
    }
    value_ = HttpSyntax::TrimSpaceTab(value);
    if (value_.empty()) value_ = value.substr(value.size());
    if (ignore_empty_values_ && value_.empty()) continue;
    return true;
  }
  return false;
}

}  // namespace net
