/*
 * Turns text into the body of a JSON string by walking it once, copying plain ASCII in runs and
 * decoding the rest one character at a time. The walk, Escape, is a template over a sink, so
 * writing and measuring follow the same decisions. AppendEscape settles whether a character needs
 * an escape, and the sink either appends the bytes or adds up their number. Invalid input doesn't
 * stop the walk; it only changes the result to false.
 */
#include "base/json/string_escape.h"

#include <cstdint>

#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Where escaped text goes: appended to a string, or only counted. One
// walk over the text serves both, so the count is the size written.
class StringSink {
 public:
  explicit StringSink(std::string* dest) : dest_(dest) {}
  void Append(std::string_view text) { dest_->append(text); }
  void AppendCodePoint(uint32_t cp) { WriteUnicodeCharacter(cp, dest_); }
  void AppendControlEscape(uint32_t cp) {
    StringAppendF(dest_, "\\u%04X", static_cast<unsigned>(cp));
  }

 private:
  std::string* const dest_;
};

class CountingSink {
 public:
  void Append(std::string_view text) { size_ += text.size(); }
  void AppendCodePoint(uint32_t cp) {
    // The length of the UTF-8 form: U+00E9 counts 2, U+FFFD counts 3, U+1F600 counts 4.
    size_ += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  void AppendControlEscape(uint32_t) { size_ += 6; }  // "\u00XX"
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

// Returns false, with nothing appended, when cp needs no escape; the caller must then write the
// character itself.
template <typename Sink>
bool AppendEscape(uint32_t cp, Sink& dest) {
  switch (cp) {
    case '\b':
      dest.Append("\\b");
      return true;
    case '\f':
      dest.Append("\\f");
      return true;
    case '\n':
      dest.Append("\\n");
      return true;
    case '\r':
      dest.Append("\\r");
      return true;
    case '\t':
      dest.Append("\\t");
      return true;
    case '\\':
      dest.Append("\\\\");
      return true;
    case '"':
      dest.Append("\\\"");
      return true;
    // Keeps JSON embedded in HTML from closing a script element.
    case '<':
      dest.Append("\\u003C");
      return true;
    // Line and paragraph separators end lines in JavaScript.
    case 0x2028:
      dest.Append("\\u2028");
      return true;
    case 0x2029:
      dest.Append("\\u2029");
      return true;
    default:
      if (cp < 0x20) {
        dest.AppendControlEscape(cp);
        return true;
      }
      return false;
  }
}

template <typename Sink>
bool Escape(std::string_view str, bool put_in_quotes, Sink& dest) {
  bool valid = true;
  if (put_in_quotes) {
    dest.Append("\"");
  }
  size_t i = 0;
  while (i < str.size()) {
    // Plain ASCII runs are copied as they are.
    size_t run = i;
    while (run < str.size()) {
      unsigned char c = static_cast<unsigned char>(str[run]);
      if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\' || c == '<') {
        break;
      }
      ++run;
    }
    dest.Append(str.substr(i, run - i));
    i = run;
    if (i >= str.size()) {
      break;
    }
    uint32_t cp;
    // The loop has no increment of its own here, so progress rests on this call moving i.
    if (!ReadUnicodeCharacter(str, &i, &cp)) {
      cp = kReplacementCharacter;
      valid = false;
    }
    if (!AppendEscape(cp, dest)) {
      dest.AppendCodePoint(cp);
    }
  }
  if (put_in_quotes) {
    dest.Append("\"");
  }
  return valid;
}

}  // namespace

bool EscapeJSONString(std::string_view str,
                      bool put_in_quotes,
                      std::string* dest) {
  StringSink sink(dest);
  return Escape(str, put_in_quotes, sink);
}

size_t EscapedJSONStringSize(std::string_view str, bool put_in_quotes) {
  CountingSink sink;
  // The result can be ignored: replacement characters are counted like the rest, so the size also
  // holds for invalid input.
  Escape(str, put_in_quotes, sink);
  return sink.size();
}

std::string GetQuotedJSONString(std::string_view str) {
  std::string dest;
  EscapeJSONString(str, true, &dest);
  return dest;
}

}  // namespace base
