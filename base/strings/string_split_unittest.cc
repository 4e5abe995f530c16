#include "base/strings/string_split.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

using Strings = std::vector<std::string>;

TEST(StringSplitTest, SplitStringModes) {
  const struct {
    const char* input;
    const char* separators;
    WhitespaceHandling whitespace;
    SplitResult result;
    Strings expected;
  } cases[] = {
      {"", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {}},
      {",", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"", ""}},
      {"a, b ,,c", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL,
       {"a", " b ", "", "c"}},
      {"a, b ,,c", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "", "c"}},
      {"a, b , ,c", ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY,
       {"a", " b ", " ", "c"}},
      {"a, b , ,c", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY,
       {"a", "b", "c"}},
      {"a;b,c", ",;", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "c"}},
      {"abc", "", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitString(c.input, c.separators, c.whitespace, c.result),
              c.expected)
        << c.input;
    std::vector<std::string_view> pieces =
        SplitStringPiece(c.input, c.separators, c.whitespace, c.result);
    EXPECT_EQ(Strings(pieces.begin(), pieces.end()), c.expected);
  }
}

TEST(StringSplitTest, SplitStringUsingSubstr) {
  const struct {
    const char* input;
    const char* delimiter;
    WhitespaceHandling whitespace;
    SplitResult result;
    Strings expected;
  } cases[] = {
      {"", "::", KEEP_WHITESPACE, SPLIT_WANT_ALL, {""}},
      {"", "::", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {"a::b:c::", "::", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b:c", ""}},
      {"a :: b::::c", "::", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY,
       {"a", "b", "c"}},
      {"abc", "", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitStringUsingSubstr(c.input, c.delimiter, c.whitespace,
                                     c.result),
              c.expected)
        << c.input;
  }
}

TEST(StringSplitTest, KeyValuePairs) {
  const struct {
    std::string input;
    char kv_delimiter;
    char pair_delimiter;
    bool success;
    StringPairs pairs;
  } cases[] = {
      {"", '=', ',', true, {}},
      {"a=1,b=2", '=', ',', true, {{"a", "1"}, {"b", "2"}}},
      {" a=1 , ,b = 2 ", '=', ',', true, {{"a", "1"}, {"b ", " 2"}}},
      {"a==1", '=', ',', true, {{"a", "1"}}},  // Repeated "=" skipped.
      {"a=1=2", '=', ',', true, {{"a", "1=2"}}},
      {"=1", '=', ',', true, {{"", "1"}}},
      {"a,b=2", '=', ',', false, {{"", ""}, {"b", "2"}}},  // No "=".
      {"a=,b=2", '=', ',', false, {{"a", ""}, {"b", "2"}}},  // No value.
      {"a===", '=', ',', false, {{"a", ""}}},
      {std::string("ACTION=add\0DEVPATH=/x\0\0", 22), '=', '\0', true,
       {{"ACTION", "add"}, {"DEVPATH", "/x"}}},
      {"nr_periods 5\nnr_throttled 2\n", ' ', '\n', true,
       {{"nr_periods", "5"}, {"nr_throttled", "2"}}},
  };
  for (const auto& c : cases) {
    StringPairs pairs = {{"stale", "entry"}};
    EXPECT_EQ(SplitStringIntoKeyValuePairs(c.input, c.kv_delimiter,
                                           c.pair_delimiter, &pairs),
              c.success)
        << c.input;
    EXPECT_EQ(pairs, c.pairs) << c.input;
  }
  StringPairs pairs;
  EXPECT_TRUE(SplitStringIntoKeyValuePairsUsingSubstr("a=1&&b=2", '=', "&&",
                                                      &pairs));
  EXPECT_EQ(pairs, (StringPairs{{"a", "1"}, {"b", "2"}}));
}

}  // namespace
}  // namespace base
