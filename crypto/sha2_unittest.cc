/*
 * Checks the one-shot SHA-256 against known digests, then uses it as the reference for the
 * incremental SecureHash. The SecureHash tests cover the choice of algorithm, input split over
 * several updates, shortened output and cloning in mid-message.
 */
#include "crypto/sha2.h"

#include <string>

#include "base/strings/string_number_conversions.h"
#include "crypto/secure_hash.h"
#include "gtest/gtest.h"

namespace crypto {
namespace {

// FIPS 180-2 examples.
TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  // The long input is 56 bytes: with the padding byte and the 8-byte length it comes to 65, so it
  // spills into a second 64-byte block.
  const Case kCases[] = {
      {"abc",
       "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(base::HexEncode(Sha256HashString(c.input)), c.digest);
  }
}

TEST(SecureHashTest, CreateKnownAlgorithmsOnly) {
  EXPECT_NE(SecureHash::Create(SecureHash::SHA256), nullptr);
  EXPECT_NE(SecureHash::Create(SecureHash::SHA1), nullptr);
  // 2 is the first number past SHA1 and -1 lies below SHA256, so both ends of the range are
  // covered.
  EXPECT_EQ(SecureHash::Create(2), nullptr);
  EXPECT_EQ(SecureHash::Create(-1), nullptr);
}

// FIPS 180-2 examples, fed one byte at a time and then the rest.
TEST(SecureHashTest, Sha1KnownDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case kCases[] = {
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    auto hash = SecureHash::Create(SecureHash::SHA1);
    // Fatal on a mismatch, because the 20-byte buffer below relies on this length.
    ASSERT_EQ(hash->GetHashLength(), 20u);
    // "abc" is fed as 1 + 2 bytes and the long input as 1 + 55. Empty input gives two updates of
    // length zero, which must not change the digest.
    const size_t first = c.input.empty() ? 0 : 1;
    hash->Update(c.input.data(), first);
    hash->Update(c.input.data() + first, c.input.size() - first);
    std::string digest(20, '\0');
    hash->Finish(digest.data(), digest.size());
    EXPECT_EQ(base::HexEncode(digest), c.digest);
  }
}

TEST(SecureHashTest, ShortFinishGivesDigestPrefix) {
  const std::string full = Sha256HashString("abc");
  // Each length is below 32, so Finish() takes its path through the temporary buffer; 31 is the
  // largest that does.
  for (size_t length : {0u, 1u, 16u, 31u}) {
    SCOPED_TRACE(length);
    auto hash = SecureHash::Create(SecureHash::SHA256);
    hash->Update("abc", 3);
    // The filler shows any byte written past |length|: for 16, the last 16 characters must still
    // be 'x'.
    std::string out(32, 'x');
    hash->Finish(out.data(), length);
    EXPECT_EQ(out.substr(0, length), full.substr(0, length));
    EXPECT_EQ(out.substr(length), std::string(32 - length, 'x'));
  }
}

TEST(SecureHashTest, CloneContinuesIndependently) {
  auto hash = SecureHash::Create(SecureHash::SHA256);
  EXPECT_EQ(hash->GetHashLength(), 32u);
  hash->Update("ab", 2);
  // Both objects have taken in "ab" here. They then get different last bytes, so state shared
  // between them would spoil at least one of the digests of "abc" and "abx".
  auto clone = hash->Clone();
  hash->Update("c", 1);
  clone->Update("x", 1);
  std::string a(32, '\0'), b(32, '\0');
  hash->Finish(a.data(), a.size());
  clone->Finish(b.data(), b.size());
  EXPECT_EQ(a, Sha256HashString("abc"));
  EXPECT_EQ(b, Sha256HashString("abx"));
}

}  // namespace
}  // namespace crypto
