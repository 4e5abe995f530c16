#include "base/i18n/file_util_icu.h"

#include "gtest/gtest.h"

namespace base::i18n {
namespace {

TEST(FileUtilIcuTest, IsFilenameLegal) {
  const struct {
    const char* name;
    bool legal;
  } kCases[] = {
      {"en-US", true},
      {"pt-BR.pak", true},
      {"b\xC3\xA4r", true},  // Non-ASCII letters are fine.
      {"a b", true},
      {"", false},
      {"../en-US", false},
      {"a/b", false},
      {"a\\b", false},
      {"~", false},
      {"a*", false},
      {"a:b", false},
      {"<a>", false},
      {"a?", false},
      {"a|b", false},
      {"\"a\"", false},
      {"a\tb", false},  // A control character.
      {"a\xE2\x80\x8B"
       "b",
       false},  // A zero-width space: a format character.
      {".hidden", false},
      {"trailing.", false},
      {" a", false},
      {"a ", false},
      {"a\xE3\x80\x80", false},  // An ideographic space at the end.
      {"a\xFF", false},          // Not UTF-8.
      {"\xC3", false},           // Cut short.
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.legal, IsFilenameLegal(c.name)) << c.name;
  }
}

}  // namespace
}  // namespace base::i18n
