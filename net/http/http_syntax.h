// HTTP token and header-value rules, and iterators over header lines and
// comma-separated value lists.

#ifndef NET_HTTP_HTTP_SYNTAX_H_
#define NET_HTTP_HTTP_SYNTAX_H_

#include <string_view>

namespace net {

class HttpSyntax {
 public:
  HttpSyntax() = delete;

  // A visible ASCII byte that is not a separator.
  static bool IsTokenByte(char c);
  // Non-empty and made of token bytes only.
  static bool IsHttpToken(std::string_view text);
  // Holds no NUL, LF or CR byte.
  static bool IsAcceptableHeaderValue(std::string_view text);
  // A header whose value may hold commas and is never split into values.
  static bool IsUnsplitHeader(std::string_view name);
  static bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
  // |text| without leading and trailing spaces and tabs.
  static std::string_view TrimSpaceTab(std::string_view text);
};

// Yields (name, value) pairs of the header lines of |text|, lines split at
// |delimiter|. Lines without ':', continuation lines (starting with space or
// tab) and lines whose name is not a token are skipped.
class HeaderLineIterator {
 public:
  HeaderLineIterator(std::string_view text, char delimiter);

  bool GetNext();
  std::string_view name() const { return name_; }
  std::string_view value() const { return value_; }
  // Offsets of the current name and value within the text.
  size_t name_offset() const { return name_.data() - text_.data(); }
  size_t value_offset() const { return value_.data() - text_.data(); }

 private:
  std::string_view text_;
  char delimiter_;
  size_t position_ = 0;
  std::string_view name_;
  std::string_view value_;
};

// Yields the |delimiter|-separated values of |text| with spaces and tabs
// trimmed; a delimiter inside double quotes does not split.
class ValueListIterator {
 public:
  ValueListIterator(std::string_view text, char delimiter,
                    bool ignore_empty_values);

  bool GetNext();
  std::string_view value() const { return value_; }
  size_t value_offset() const { return value_.data() - text_.data(); }

 private:
  std::string_view text_;
  char delimiter_;
  bool ignore_empty_values_;
  size_t position_ = 0;
  bool done_ = false;
  std::string_view value_;
};

}  // namespace net

#endif  // NET_HTTP_HTTP_SYNTAX_H_
