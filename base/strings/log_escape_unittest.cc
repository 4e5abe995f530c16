#include "base/strings/log_escape.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(LogEscapeTest, OutsideTextStaysOnItsLine) {
  const struct {
    std::string text;
    const char* logged;
  } kCases[] = {
      {"America/New_York", "America/New_York"},
      {"x\nERROR: forged", "x\\nERROR: forged"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0 byte", 9), "nul\\x00 byte"},
      // A hex digit after an escape is escaped too: never read as part of
      // it.
      {std::string("\x01" "a", 2), "\\x01\\x61"},
      {"\x01\x7f\xc3\xa9", "\\x01\\x7f\\xc3\\xa9"},
      {"quote\" 'single' back\\slash", "quote\\\" \\'single\\' back\\\\slash"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(EscapeForLog(c.text), c.logged);
}

TEST(LogEscapeTest, LongTextIsCutToAPrefixAndItsLength) {
  const struct {
    std::string text;
    const char* logged;
  } kCases[] = {
      {"", ""},
      {"abcd", "abcd"},
      {"abcde", "abcd... (5 bytes)"},
      // The limit counts the text's bytes, not the escaped ones.
      {"a\nb", "a\\nb"},
      {"\n\n\n\n\n", "\\n\\n\\n\\n... (5 bytes)"},
      {std::string(1 << 20, 'x'), "xxxx... (1048576 bytes)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(EscapeForLog(c.text, 4), c.logged);
}

}  // namespace
}  // namespace base
