/*
 * Exercises the token and value rules at their boundaries, then runs both iterators over text that
 * mixes accepted and skipped items and compares the collected results.
 */
#include "net/http/http_syntax.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace net {
namespace {

TEST(HttpSyntaxTest, Tokens) {
  // 0x7f lies just past the highest accepted byte, 0x7e. NUL needs its own check below because a
  // string built from a literal stops at it.
  for (char c : std::string("\"(),/:;<=>?@[\\]{} \t\x7f")) {
    EXPECT_FALSE(HttpSyntax::IsTokenByte(c)) << static_cast<int>(c);
  }
  EXPECT_FALSE(HttpSyntax::IsTokenByte('\0'));
  EXPECT_FALSE(HttpSyntax::IsTokenByte('\x80'));
  for (char c : std::string("!#$%&'*+-.^_`|~09AZaz")) {
    EXPECT_TRUE(HttpSyntax::IsTokenByte(c)) << c;
  }
  EXPECT_TRUE(HttpSyntax::IsHttpToken("Content-Type"));
  EXPECT_FALSE(HttpSyntax::IsHttpToken(""));
  EXPECT_FALSE(HttpSyntax::IsHttpToken("Content Type"));
  EXPECT_FALSE(HttpSyntax::IsHttpToken("Bad:Name"));
}

TEST(HttpSyntaxTest, HeaderValuesAndUnsplitNames) {
  EXPECT_TRUE(HttpSyntax::IsAcceptableHeaderValue(""));
  // Commas, tabs and quotes are acceptable; NUL, CR and LF are what make a value fail.
  EXPECT_TRUE(HttpSyntax::IsAcceptableHeaderValue("a, b\t\"c\""));
  EXPECT_FALSE(HttpSyntax::IsAcceptableHeaderValue("a\rb"));
  EXPECT_FALSE(HttpSyntax::IsAcceptableHeaderValue("a\nb"));
  EXPECT_FALSE(HttpSyntax::IsAcceptableHeaderValue(std::string("a\0b", 3)));
  EXPECT_TRUE(HttpSyntax::IsUnsplitHeader("Set-Cookie"));
  EXPECT_TRUE(HttpSyntax::IsUnsplitHeader("STRICT-TRANSPORT-SECURITY"));
  EXPECT_FALSE(HttpSyntax::IsUnsplitHeader("Cache-Control"));
  EXPECT_EQ("a b", HttpSyntax::TrimSpaceTab(" \ta b\t "));
  EXPECT_EQ("", HttpSyntax::TrimSpaceTab(" \t "));
}

TEST(HttpSyntaxTest, HeaderLineIterator) {
  // Nine lines go in and three come out. The "Spaced" line would have a valid name once trimmed,
  // but its leading blanks make it a continuation. "Last:1" shows that the final line needs no
  // delimiter.
  std::string text =
      "Name: value\n"
      " continued: line\n"
      "no colon\n"
      "bad name: x\n"
      ": empty name\n"
      "\tTab: x\n"
      "  Spaced  :  v  w  \n"
      "Empty:\n"
      "Last:1";
  HeaderLineIterator it(text, '\n');
  std::vector<std::pair<std::string, std::string>> lines;
  while (it.GetNext()) lines.emplace_back(it.name(), it.value());
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Name", "value"}, {"Empty", ""}, {"Last", "1"}};
  EXPECT_EQ(expected, lines);
}

TEST(HttpSyntaxTest, ValueListIterator) {
  // Quotes and backslashes stay in the returned values. In the escaped row the text reads
  // "a\",b",c: the escaped quote leaves the quoted part open, so its comma does not split. Empty
  // text gives one empty value when empties are kept and none when they are ignored.
  struct Case {
    const char* text;
    bool ignore_empty;
    std::vector<std::string> values;
  } cases[] = {
      {"a, b ,c", false, {"a", "b", "c"}},
      {"a,,b", false, {"a", "", "b"}},
      {"a,,b", true, {"a", "b"}},
      {"a,", false, {"a", ""}},
      {"\"x,y\", z", false, {"\"x,y\"", "z"}},
      {"\"a\\\",b\",c", false, {"\"a\\\",b\"", "c"}},
      {"", false, {""}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ValueListIterator it(c.text, ',', c.ignore_empty);
    std::vector<std::string> values;
    while (it.GetNext()) values.emplace_back(it.value());
    EXPECT_EQ(c.values, values);
  }
}

}  // namespace
}  // namespace net
