/*
 * Runs known vectors through both directions, then feeds malformed text to both decoding
 * overloads.
 */
#include "base/base64.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(Base64Test, EncodeKnownVectors) {
  // Input lengths 0 to 6 cover each remainder modulo three at least twice. The 0xFB 0xFF row
  // reaches both "+" and "/", and the zero bytes show that the size, not a terminator, ends the
  // input.
  const struct {
    std::string input;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.input), c.encoded);
    // The old content proves that a successful decode replaces the string, even with an empty
    // result.
    std::string decoded = "stale";
    EXPECT_TRUE(Base64Decode(c.encoded, &decoded)) << c.encoded;
    EXPECT_EQ(decoded, c.input);
  }
  const uint8_t bytes[] = {0xFB, 0xFF};
  EXPECT_EQ(Base64Encode(std::span<const uint8_t>(bytes)), "+/8=");
}

TEST(Base64Test, StrictDecodeRejects) {
  // In "Z===" at most two "=" count as padding, so the one at index 1 is refused.
  const char* const bad[] = {
      "Zg",        // Missing padding.
      "Zg=",       // Length not a multiple of four.
      "Zm9v\n",    // White space.
      " Zm9v",
      "Zm 9v",
      "Zm9v====",  // Padding only.
      "Z===",      // Too much padding.
      "Zg==Zg==",  // Padding in the middle.
      "Zm=v",
      "Zm9-",      // URL-safe alphabet.
      "Zm9_",
  };
  for (const char* input : bad) {
    std::string output = "kept";
    EXPECT_FALSE(Base64Decode(input, &output)) << input;
    EXPECT_EQ(output, "kept");  // Untouched on failure.
    EXPECT_FALSE(Base64Decode(input).has_value());
  }
  // The explicit length keeps the NULs in the view; as a plain C string this would end after
  // "Zm9v" and decode.
  EXPECT_FALSE(Base64Decode(std::string_view("Zm9v\0\0\0\0", 8)).has_value());
  std::optional<std::vector<uint8_t>> bytes = Base64Decode("+/8=");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{0xFB, 0xFF}));
}

}  // namespace
}  // namespace base
