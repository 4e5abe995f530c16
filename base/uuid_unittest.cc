/*
 * Checks the fixed digits of generated UUIDs, what each of the two parsers accepts, and the
 * replacement of the random source.
 */
#include "base/uuid.h"

#include <set>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(UuidTest, RandomV4Form) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    Uuid uuid = Uuid::GenerateRandomV4();
    const std::string& text = uuid.AsLowercaseString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4') << text;  // Version.
    // Index 19 is the first digit after the third hyphen. Its top two bits are 10, which leaves
    // four possible digits.
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(Uuid::ParseLowercase(text), uuid);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UuidTest, Parsing) {
  // The third and fourth inputs have 35 and 37 characters. The fifth has the right length but its
  // hyphens are misplaced, and the sixth ends in a letter that is not a hex digit.
  const struct {
    const char* input;
    bool case_insensitive_valid;
    bool lowercase_valid;
  } cases[] = {
      {"01234567-89ab-cdef-0123-456789abcdef", true, true},
      {"01234567-89AB-CDEF-0123-456789ABCDEF", true, false},
      {"01234567-89ab-cdef-0123-456789abcde", false, false},
      {"01234567-89ab-cdef-0123-456789abcdef0", false, false},
      {"0123456789ab-cdef-0123-456789abcdef-", false, false},
      {"01234567-89ab-cdef-0123-456789abcdeg", false, false},
      {"{1234567-89ab-cdef-0123-456789abcdef}", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    Uuid uuid = Uuid::ParseCaseInsensitive(c.input);
    EXPECT_EQ(uuid.is_valid(), c.case_insensitive_valid) << c.input;
    if (uuid.is_valid()) {
      // Both valid inputs give the same text, since the upper-case one is folded to lower case.
      EXPECT_EQ(uuid.AsLowercaseString(),
                "01234567-89ab-cdef-0123-456789abcdef");
    }
    EXPECT_EQ(Uuid::ParseLowercase(c.input).is_valid(), c.lowercase_valid);
  }
  EXPECT_EQ(Uuid().AsLowercaseString(), "");
}

TEST(UuidTest, GeneratorCanBeInjected) {
  int calls = 0;
  Uuid::SetGeneratorForTesting([&calls] {
    ++calls;
    return Uuid::ParseLowercase("00000000-0000-4000-8000-000000000001");
  });
  EXPECT_EQ(Uuid::GenerateRandomV4().AsLowercaseString(),
            "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(calls, 1);
  // Removes the generator before the test ends: it refers to the local counter, and it would
  // otherwise stay in place for later tests.
  Uuid::SetGeneratorForTesting(nullptr);
  EXPECT_NE(Uuid::GenerateRandomV4().AsLowercaseString(),
            "00000000-0000-4000-8000-000000000001");
  // An unchanged count shows that the second UUID did not come from the removed generator.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace base
