/*
 * Checks HkdfSha256() against published vectors and at the edges of its output length.
 */
#include "crypto/hkdf.h"

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "gtest/gtest.h"

namespace crypto {
namespace {

// An empty string skips the conversion and gives an empty vector, which the second vector needs
// for its salt and info.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  if (!hex.empty()) {
    EXPECT_TRUE(base::HexStringToBytes(hex, &bytes));
  }
  return bytes;
}

// RFC 5869, appendix A, test cases 1 and 3.
TEST(HkdfSha256Test, Rfc5869Vectors) {
  struct Case {
    std::string ikm, salt, info;
    size_t length;
    std::string okm;
  };
  std::string ikm_hex;
  // 22 repeats of two hex digits make the 22-byte input key.
  for (int i = 0; i < 22; ++i) ikm_hex += "0B";
  const Case kCases[] = {
      {ikm_hex, "000102030405060708090A0B0C", "F0F1F2F3F4F5F6F7F8F9", 42,
       "3CB25F25FAACD57A90434F64D0362F2A2D2D0A90CF1A5A4C5DB02D56ECC4C5BF"
       "34007208D5B887185865"},
      {ikm_hex, "", "", 42,
       "8DA4E775A563C18F715F802A063C5A31B8A11F5C5EE1879EC3454E5F3C738D2D"
       "9D201395FAA4B61A96C8"},
  };
  for (const Case& c : kCases) {
    const std::vector<uint8_t> secret = FromHex(c.ikm);
    const std::vector<uint8_t> salt = FromHex(c.salt);
    const std::vector<uint8_t> info = FromHex(c.info);
    const std::string okm = HkdfSha256(secret, salt, info, c.length);
    // The expected text is in upper case to match HexEncode(). 42 bytes take one full 32-byte
    // block and 10 bytes of a second, so chaining between blocks is covered too.
    EXPECT_EQ(base::HexEncode(okm), c.okm);
  }
}

TEST(HkdfSha256Test, OutputLengths) {
  const std::vector<uint8_t> secret(16, 1);
  struct Case {
    size_t requested;
    size_t produced;
  };
  // The limit is 255 * 32 = 8160, so 8160 bytes succeed and 8161 give an empty string.
  const Case kCases[] = {
      {0, 0},
      {32, 32},
      {kHkdfSha256MaxOutputLength, kHkdfSha256MaxOutputLength},
      // Beyond the limit is a failure, not zero-filled output.
      {kHkdfSha256MaxOutputLength + 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(HkdfSha256(secret, {}, {}, c.requested).size(), c.produced);
  }
}

}  // namespace
}  // namespace crypto
