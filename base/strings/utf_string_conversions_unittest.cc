/*
 * Runs the conversions over a table of inputs, and back again where the input is valid, then
 * covers lone surrogates, the ASCII helpers and printf-style formatting.
 */
#include "base/strings/utf_string_conversions.h"

#include <string>

#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(UtfStringConversionsTest, Utf8ToUtf16) {
  const struct {
    // A std::string carries its own length, which lets the last case hold a NUL in the middle.
    std::string utf8;
    std::u16string utf16;
    bool success;
  } cases[] = {
      {"", u"", true},
      {"abc", u"abc", true},
      {"caf\xC3\xA9", u"caf\u00E9", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xEF\xBF\xBF", u"\uFFFF", true},  // Non-characters pass.
      {"a\xFF" "b", u"a\uFFFDb", false},
      {"\xE2\x82", u"\uFFFD", false},  // One replacement per truncated run.
      {"\xE2\x82z", u"\uFFFDz", false},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},  // Surrogate bytes.
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
  };
  for (const auto& c : cases) {
    std::u16string utf16;
    EXPECT_EQ(UTF8ToUTF16(c.utf8.data(), c.utf8.size(), &utf16), c.success)
        << c.utf8;
    EXPECT_EQ(utf16, c.utf16) << c.utf8;
    EXPECT_EQ(UTF8ToUTF16(c.utf8), c.utf16);
    // Replacement loses the original bytes: U+FFFD would come back as EF BF BD, so only valid
    // input can make the round trip.
    if (c.success) {
      EXPECT_EQ(UTF16ToUTF8(c.utf16), c.utf8);
    }
  }
}

TEST(UtfStringConversionsTest, LoneSurrogatesBecomeReplacement) {
  // 0xD800 is followed by 'b' and 0xDC00 ends the text with no high half before it, so each
  // becomes one replacement and 'b' survives.
  const std::u16string lone = {u'a', 0xD800, u'b', 0xDC00};
  std::string utf8;
  EXPECT_FALSE(UTF16ToUTF8(lone.data(), lone.size(), &utf8));
  EXPECT_EQ(utf8, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(ASCIIToUTF16("plain"), u"plain");
  EXPECT_EQ(UTF16ToASCII(u"plain"), "plain");
}

TEST(StringPrintfTest, FormatsAndAppends) {
  EXPECT_EQ(StringPrintf("%d-%s-%.2f", 7, "x", 1.5), "7-x-1.50");
  EXPECT_EQ(StringPrintf("%s", ""), "");
  // 5000 characters overflow the 1024-byte stack buffer in StringAppendV, so this covers its
  // second pass.
  std::string big(5000, 'q');
  EXPECT_EQ(StringPrintf("<%s>", big.c_str()), "<" + big + ">");
  std::string dst = "a";
  StringAppendF(&dst, "%c%d", 'b', 1);
  EXPECT_EQ(dst, "ab1");
}

}  // namespace
}  // namespace base
