/*
 * Checks padding and its removal separately, with tables of sizes around the 16-byte block
 * boundary and of valid and broken endings.
 */
#include "tee/quillo_cryptokeys/pkcs7_padding.h"

#include <string>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

// Lengths 0 and 16 matter most: already whole blocks, they still gain 16 bytes of value 16.
TEST(Pkcs7PaddingTest, AddsOneToSixteenBytes) {
  struct Case {
    size_t input;
    size_t padded;
    char pad;
  } cases[] = {
      {0, 16, 16}, {1, 16, 15}, {15, 16, 1}, {16, 32, 16}, {17, 32, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string padded = AddPkcs7Padding(std::string(c.input, 'a'));
    ASSERT_EQ(padded.size(), c.padded);
    EXPECT_EQ(padded.substr(c.input), std::string(c.padded - c.input, c.pad));
  }
}

// Rejected input must keep its size. The mismatched row ends in 3 but has a 2 among its last three
// bytes, so checking the last byte alone would wrongly accept it.
TEST(Pkcs7PaddingTest, RemovesOnlyValidPadding) {
  struct Case {
    const char* name;
    std::string data;
    bool valid;
    size_t size_after;
  } cases[] = {
      {"three bytes of 3", std::string(13, 'a') + "\x03\x03\x03", true, 13},
      {"whole block", std::string(16, '\x10'), true, 0},
      {"one byte of 1", std::string(15, 'a') + "\x01", true, 15},
      {"second block", std::string(31, 'a') + "\x01", true, 31},
      {"zero", std::string(15, 'a') + std::string(1, '\0'), false, 16},
      {"seventeen", std::string(15, 'a') + "\x11", false, 16},
      {"mismatched byte", std::string(13, 'a') + "\x02\x03\x03", false, 16},
      {"empty", "", false, 0},
      {"not whole blocks", std::string(15, '\x01'), false, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = c.data;
    EXPECT_EQ(RemovePkcs7Padding(&data), c.valid);
    EXPECT_EQ(data.size(), c.size_after);
  }
}

}  // namespace
}  // namespace ondrel
