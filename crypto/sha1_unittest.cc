/*
 * Checks Sha1HashString() against known digests, compared as upper-case hex.
 */
#include "crypto/sha1.h"

#include <string>

#include "base/strings/string_number_conversions.h"
#include "gtest/gtest.h"

namespace crypto {
namespace {

// FIPS 180-1 examples, and input with a NUL byte inside.
TEST(Sha1Test, KnownDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  // The last input gives its length of 3 explicitly; built from the bare literal, the string would
  // stop at the NUL and hold only "a".
  const Case kCases[] = {
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {std::string("a\0b", 3), "4A3DEC2D1F8245280855C42DB0EE4239F917FDB8"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(base::HexEncode(Sha1HashString(c.input)), c.digest)
        << c.input.size();
  }
}

}  // namespace
}  // namespace crypto
