/*
 * Checks Aead through its public interface: output sizes for the four algorithms, the key being
 * read at the time of each Seal(), and what is left in the output after a failure. Keys and nonces
 * are fixed fill bytes, so a failing case can be repeated exactly.
 */
#include "crypto/aead.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace crypto {
namespace {

// The span borrows from |s|; a temporary made from a literal lasts until the end of the full
// Seal() expression, which is long enough.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct SealCase {
  uint32_t algorithm;
  size_t key_length;
  size_t sealed_length_of_10;
};

TEST(AeadTest, SealSizesPerAlgorithm) {
  // The sealed length is 10 plus the tag: 10 + 32 = 42 for the HMAC-SHA256 tag, 10 + 16 = 26 for
  // the others. The 48-byte key is a 16-byte AES key and a 32-byte HMAC key.
  const SealCase kCases[] = {
      {Aead::AES_128_CTR_HMAC_SHA256, 48, 42},
      {Aead::AES_256_GCM, 32, 26},
      {Aead::AES_256_GCM_SIV, 32, 26},
      {Aead::CHACHA20_POLY1305, 32, 26},
  };
  for (const SealCase& c : kCases) {
    SCOPED_TRACE(c.algorithm);
    Aead aead(c.algorithm);
    EXPECT_EQ(aead.KeyLength(), c.key_length);
    EXPECT_EQ(aead.NonceLength(), 12u);
    const std::string key(c.key_length, 'k');
    aead.Init(&key);
    const std::string nonce(12, 'n');
    std::string out;
    ASSERT_TRUE(aead.Seal(Bytes("0123456789"), Bytes(nonce), Bytes("ad"),
                          &out));
    EXPECT_EQ(out.size(), c.sealed_length_of_10);
    EXPECT_NE(out.substr(0, 10), "0123456789");
  }
}

TEST(AeadTest, KeyIsAViewOfTheCallersString) {
  Aead aead(Aead::AES_256_GCM);
  std::string key(32, 'a');
  aead.Init(&key);
  const std::string nonce(12, 'n');
  std::string first, second;
  ASSERT_TRUE(aead.Seal(Bytes("x"), Bytes(nonce), {}, &first));
  // Same length, so the buffer is reused and the pointer held by |aead| stays valid. Plaintext and
  // nonce are unchanged, which leaves the key as the only cause of a difference.
  key.assign(32, 'b');
  ASSERT_TRUE(aead.Seal(Bytes("x"), Bytes(nonce), {}, &second));
  EXPECT_NE(first, second);
}

TEST(AeadTest, FailuresLeaveOutputEmpty) {
  struct Case {
    const char* name;
    uint32_t algorithm;
    size_t key_length;
    size_t nonce_length;
  };
  // Each case stops Seal() at a different step: the sealing call, the context setup and the check
  // for a missing algorithm.
  const Case kCases[] = {
      {"wrong nonce length", Aead::CHACHA20_POLY1305, 32, 11},
      {"wrong key length", Aead::AES_256_GCM, 16, 12},
      {"unknown algorithm", 4, 32, 12},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Aead aead(c.algorithm);
    const std::string key(c.key_length, 'k');
    aead.Init(&key);
    const std::string nonce(c.nonce_length, 'n');
    std::string out = "stale";
    EXPECT_FALSE(aead.Seal(Bytes("0123456789"), Bytes(nonce), {}, &out));
    EXPECT_TRUE(out.empty());
  }
}

TEST(AeadDeathTest, SealWithoutKeyIsFatal) {
  Aead aead(Aead::AES_256_GCM);
  std::string out;
  EXPECT_DEATH(aead.Seal({}, {}, {}, &out), "without a key");
}

}  // namespace
}  // namespace crypto
