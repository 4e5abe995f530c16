/*
 * Checks the pin parser with one well-formed string and a set of near misses.
 */
#include "net/base/tagged_hash.h"

#include "gtest/gtest.h"

namespace net {
namespace {

TEST(TaggedHashTest, FromString) {
  // 32 bytes 0x00..0x1f.
  const char kValid[] = "sha256/AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  TaggedHash hash;
  ASSERT_TRUE(hash.FromString(kValid));
  EXPECT_EQ(TaggedHash::kSha256, hash.tag);
  for (size_t i = 0; i < hash.bytes.size(); ++i) EXPECT_EQ(i, hash.bytes[i]);

  // Covers a wrong and an absent prefix, a short digest, missing padding, a character outside the
  // alphabet and an empty payload. A new object per case keeps earlier results out.
  for (const char* bad : {
           "sha1/AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
           "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
           "sha256/AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==",  // 31 bytes
           "sha256/AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",
           "sha256/AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh!=",
           "sha256/",
       }) {
    EXPECT_FALSE(TaggedHash().FromString(bad)) << bad;
  }
}

}  // namespace
}  // namespace net
