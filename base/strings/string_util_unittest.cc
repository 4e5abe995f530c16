#include "base/strings/string_util.h"

#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringUtilTest, TrimWhitespaceASCII) {
  const struct {
    const char* input;
    TrimPositions positions;
    const char* output;
    TrimPositions result;
  } cases[] = {
      {" \t a b \r\n", TRIM_ALL, "a b", TRIM_ALL},
      {" a ", TRIM_LEADING, "a ", TRIM_LEADING},
      {" a ", TRIM_TRAILING, " a", TRIM_TRAILING},
      {"a ", TRIM_ALL, "a", TRIM_TRAILING},
      {"a", TRIM_ALL, "a", TRIM_NONE},
      {"   ", TRIM_ALL, "", TRIM_ALL},
      {"   ", TRIM_LEADING, "", TRIM_LEADING},
      {"", TRIM_ALL, "", TRIM_NONE},
      {"\v\fx\f", TRIM_ALL, "x", TRIM_ALL},
  };
  for (const auto& c : cases) {
    std::string output = "junk";
    EXPECT_EQ(TrimWhitespaceASCII(c.input, c.positions, &output), c.result)
        << c.input;
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(TrimWhitespaceASCII(c.input, c.positions), c.output);
  }
  std::string output;
  EXPECT_TRUE(TrimString("--a-b--", "-", &output));
  EXPECT_EQ(output, "a-b");
  EXPECT_FALSE(TrimString("ab", "-", &output));
}

TEST(StringUtilTest, CollapseWhitespaceASCII) {
  const struct {
    const char* input;
    bool trim_line_breaks;
    const char* output;
  } cases[] = {
      {"", false, ""},
      {"  ", false, ""},
      {"  a  b\t\tc  ", false, "a b c"},
      {"a\r\nb", false, "a b"},
      {"a\r\nb", true, "ab"},
      {"a \n b c", true, "ab c"},
      {"\na\n", true, "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CollapseWhitespaceASCII(c.input, c.trim_line_breaks), c.output)
        << c.input;
  }
}

TEST(StringUtilTest, CaseAndComparison) {
  EXPECT_EQ(ToLowerASCII("MiXeD 1\xC3\x89"), "mixed 1\xC3\x89");
  EXPECT_EQ(ToUpperASCII("MiXeD 1"), "MIXED 1");
  EXPECT_TRUE(EqualsCaseInsensitiveASCII("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualsCaseInsensitiveASCII("abc", "abcd"));
  EXPECT_LT(CompareCaseInsensitiveASCII("abc", "ABD"), 0);
  EXPECT_GT(CompareCaseInsensitiveASCII("abcd", "ABC"), 0);
  EXPECT_EQ(CompareCaseInsensitiveASCII("", ""), 0);

  const struct {
    const char* str;
    const char* search;
    CompareCase mode;
    bool starts;
    bool ends;
  } cases[] = {
      {"Hello.txt", "Hello", CompareCase::SENSITIVE, true, false},
      {"Hello.txt", "hello", CompareCase::SENSITIVE, false, false},
      {"Hello.txt", "hello", CompareCase::INSENSITIVE_ASCII, true, false},
      {"Hello.txt", ".TXT", CompareCase::INSENSITIVE_ASCII, false, true},
      {"Hello.txt", ".TXT", CompareCase::SENSITIVE, false, false},
      {"ab", "abc", CompareCase::SENSITIVE, false, false},
      {"ab", "", CompareCase::SENSITIVE, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsWith(c.str, c.search, c.mode), c.starts) << c.search;
    EXPECT_EQ(EndsWith(c.str, c.search, c.mode), c.ends) << c.search;
  }
}

TEST(StringUtilTest, Utf8Validity) {
  const struct {
    std::string input;
    bool ascii;
    bool utf8;
  } cases[] = {
      {"", true, true},
      {"plain", true, true},
      {"caf\xC3\xA9", false, true},
      {"\xF0\x9F\x98\x80", false, true},             // U+1F600.
      {"\xC3", false, false},                        // Truncated.
      {"\xC0\x80", false, false},                    // Overlong NUL.
      {"\xED\xA0\x80", false, false},                // Surrogate.
      {"\xF4\x90\x80\x80", false, false},            // Above U+10FFFF.
      {"\xEF\xBF\xBF", false, false},                // Non-character FFFF.
      {"\xEF\xB7\x90", false, false},                // Non-character FDD0.
      {"\xFF", false, false},
      {std::string("a\0b", 3), true, true},
      // Long ASCII runs are read eight bytes at a time: a bad byte or a
      // truncated character anywhere after or across them still counts.
      {"0123456789abcdef" "caf\xC3\xA9" "0123456789", false, true},
      {"0123456789abcdef" "\xFF" "0123456789", false, false},
      {"0123456\xC3" "9abcdef", false, false},
      {"0123456789abcde\xE2\x82", false, false},
      {"0123456789abcdef01234567", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsStringASCII(c.input), c.ascii) << c.input;
    EXPECT_EQ(IsStringUTF8(c.input), c.utf8) << c.input;
  }
  EXPECT_TRUE(IsStringUTF8AllowingNoncharacters("\xEF\xBF\xBF"));
  EXPECT_FALSE(IsStringUTF8AllowingNoncharacters("\xED\xA0\x80"));

  EXPECT_TRUE(IsValidCharacter('a'));
  EXPECT_TRUE(IsValidCharacter(0x10FFFD));
  EXPECT_FALSE(IsValidCharacter(0xD800));
  EXPECT_FALSE(IsValidCharacter(0xFDD0));
  EXPECT_FALSE(IsValidCharacter(0x1FFFE));
  EXPECT_FALSE(IsValidCharacter(0x110000));
}

TEST(StringUtilTest, TruncateUTF8ToByteSize) {
  const struct {
    std::string input;
    size_t size;
    std::string output;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
      {"a\xC3\xA9z", 2, "a"},        // Never split é.
      {"a\xC3\xA9z", 3, "a\xC3\xA9"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
      {"ab\xFF\xFF" "cd", 4, "ab"},  // Invalid bytes at the cut go too.
      {"\xF0\x9F\x98\x80", 3, ""},
  };
  for (const auto& c : cases) {
    std::string output = "junk";
    TruncateUTF8ToByteSize(c.input, c.size, &output);
    EXPECT_EQ(output, c.output) << c.input << " " << c.size;
  }
}

TEST(StringUtilTest, JoinAndReplace) {
  EXPECT_EQ(JoinString(std::vector<std::string>{"a", "b", "c"}, ", "),
            "a, b, c");
  EXPECT_EQ(JoinString(std::vector<std::string>{}, ","), "");
  EXPECT_EQ(JoinString({"x"}, ","), "x");
  EXPECT_EQ(JoinString({"", ""}, "-"), "-");

  std::string output;
  EXPECT_TRUE(ReplaceChars("a/b\\c", "/\\", "::", &output));
  EXPECT_EQ(output, "a::b::c");
  EXPECT_FALSE(ReplaceChars("abc", "xyz", "-", &output));
  EXPECT_EQ(output, "abc");
  EXPECT_TRUE(RemoveChars("a-b-c", "-", &output));
  EXPECT_EQ(output, "abc");

  const struct {
    const char* str;
    size_t offset;
    const char* find;
    const char* replace;
    const char* all;
    const char* first;
  } cases[] = {
      {"aaa", 0, "a", "aa", "aaaaaa", "aaaa"},  // No re-scan of output.
      {"abab", 1, "ab", "X", "abX", "abX"},
      {"abc", 0, "", "X", "abc", "abc"},
      {"abc", 10, "a", "X", "abc", "abc"},
      {"a.b.c", 0, ".", "", "abc", "ab.c"},
  };
  for (const auto& c : cases) {
    std::string all = c.str;
    ReplaceSubstringsAfterOffset(&all, c.offset, c.find, c.replace);
    EXPECT_EQ(all, c.all) << c.str;
    std::string first = c.str;
    ReplaceFirstSubstringAfterOffset(&first, c.offset, c.find, c.replace);
    EXPECT_EQ(first, c.first) << c.str;
  }
}

// The text is built anew, so what to find and what to put in may be parts
// of the text itself, and a long text with many occurrences comes out
// whole.
TEST(StringUtilTest, ReplaceSubstringsBuildsTheTextAnew) {
  std::string text = "xaybxa";
  const std::string_view view(text);
  ReplaceSubstringsAfterOffset(&text, 0, view.substr(0, 2), view.substr(2, 2));
  EXPECT_EQ(text, "ybybyb");

  const struct {
    const char* name;
    const char* replace;
  } kCases[] = {{"shrinks", ""}, {"keeps its size", "${TWO}"},
                {"grows", "<a longer value>"}};
  for (const auto& c : kCases) {
    std::string many;
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
      many += "${ONE}" + std::to_string(i);
      expected += c.replace + std::to_string(i);
    }
    ReplaceSubstringsAfterOffset(&many, 0, "${ONE}", c.replace);
    EXPECT_EQ(many, expected) << c.name;
  }
}

}  // namespace
}  // namespace base
