/*
 * Signs a fixed message with freshly made RSA and EC keys and checks what the verifier accepts and
 * refuses. One table holds good signatures, which are then altered in the message or the
 * signature; another pairs keys, signatures and parameters that don't belong together; a last test
 * damages the encoded key. The fixture makes new keys before each test and afterwards requires an
 * empty library error queue, so refusals are also tested for what they leave behind.
 */
#include "net/cert/verify_signed_data.h"

#include <openssl/err.h>
#include <openssl/nid.h>

#include <string>

#include "gtest/gtest.h"
#include "net/cert/test/cert_builder.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;

constexpr char kMessage[] = "the signed bytes";

DerBitString Bits(const std::string& signature, uint8_t unused_bits = 0) {
  DerBitString bits;
  bits.bytes = AsDer(signature);
  bits.unused_bits = unused_bits;
  return bits;
}

class VerifySignedDataTest : public testing::Test {
 protected:
  void SetUp() override {
    // Starts from an empty queue, so that TearDown sees only errors raised from here on, those of
    // key generation included.
    ERR_clear_error();
    rsa_ = test::GenerateRsaKey(2048);
    p256_ = test::GenerateEcKey(NID_X9_62_prime256v1);
    p384_ = test::GenerateEcKey(NID_secp384r1);
  }
  void TearDown() override {
    // Failures leave nothing in the library's error queue.
    EXPECT_EQ(0u, ERR_peek_error());
  }

  bssl::UniquePtr<EVP_PKEY> rsa_;
  bssl::UniquePtr<EVP_PKEY> p256_;
  bssl::UniquePtr<EVP_PKEY> p384_;
};

// Each case is checked four ways: as signed, with a longer message, with a changed signature, and
// through the encoded form of the key.
TEST_F(VerifySignedDataTest, VerifiesGoodSignatures) {
  const struct {
    const char* what;
    EVP_PKEY* key;
    test::SignatureScheme scheme;
    std::unique_ptr<SigAlgorithm> algorithm;
  } cases[] = {
      {"PKCS #1 SHA-256",
       rsa_.get(),
       {SigKind::kRsaPkcs1, HashId::kSha256},
       SigAlgorithm::RsaPkcs1(HashId::kSha256)},
      {"PKCS #1 SHA-1",
       rsa_.get(),
       {SigKind::kRsaPkcs1, HashId::kSha1},
       SigAlgorithm::RsaPkcs1(HashId::kSha1)},
      {"PKCS #1 SHA-512",
       rsa_.get(),
       {SigKind::kRsaPkcs1, HashId::kSha512},
       SigAlgorithm::RsaPkcs1(HashId::kSha512)},
      {"PSS SHA-256",
       rsa_.get(),
       {SigKind::kRsaPss, HashId::kSha256, 32},
       SigAlgorithm::RsaPss(HashId::kSha256, HashId::kSha256, 32)},
      {"PSS SHA-384 salt 0",
       rsa_.get(),
       {SigKind::kRsaPss, HashId::kSha384, 0},
       SigAlgorithm::RsaPss(HashId::kSha384, HashId::kSha384, 0)},
      {"ECDSA P-256",
       p256_.get(),
       {SigKind::kEcdsa, HashId::kSha256},
       SigAlgorithm::Ecdsa(HashId::kSha256)},
      {"ECDSA P-384",
       p384_.get(),
       {SigKind::kEcdsa, HashId::kSha384},
       SigAlgorithm::Ecdsa(HashId::kSha384)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string signature = test::SignData(c.key, c.scheme, kMessage);
    EXPECT_TRUE(VerifySignedData(*c.algorithm,
                                 DerSpan(std::string_view(kMessage)),
                                 Bits(signature), c.key));
    const std::string other = std::string(kMessage) + ".";
    EXPECT_FALSE(
        VerifySignedData(*c.algorithm, AsDer(other), Bits(signature), c.key));
    std::string corrupt = signature;
    // Flips the lowest bit of the middle byte and keeps the length. A signature by the 2048-bit
    // RSA key has 256 bytes, so byte 128 changes.
    corrupt[corrupt.size() / 2] ^= 0x01;
    EXPECT_FALSE(VerifySignedData(*c.algorithm,
                                  DerSpan(std::string_view(kMessage)),
                                  Bits(corrupt), c.key));
    const std::string spki = test::SpkiOf(c.key);
    EXPECT_TRUE(VerifySignedDataWithSpki(*c.algorithm,
                                         DerSpan(std::string_view(kMessage)),
                                         Bits(signature), AsDer(spki)));
  }
}

// The rows end at different steps of VerifySignedData. A wrong key type, a DSA algorithm, an
// unused bit or a missing key stops it before a digest is chosen; a salt of 2^31 stops it in
// ConfigurePss; a salt of 20 against a signature made with 32 gets as far as the final check.
TEST_F(VerifySignedDataTest, RefusesMismatchesAndWeakAlgorithms) {
  const DerSpan message{std::string_view(kMessage)};
  const std::string rsa_sig = test::SignData(
      rsa_.get(), {SigKind::kRsaPkcs1, HashId::kSha256}, kMessage);
  // Made with a 32-byte salt. Each row that uses it departs from the accepted PSS SHA-256 case in
  // one parameter, the salt length or the MGF1 digest.
  const std::string pss_sig = test::SignData(
      rsa_.get(), {SigKind::kRsaPss, HashId::kSha256, 32}, kMessage);
  const std::string ec_sig =
      test::SignData(p256_.get(), {SigKind::kEcdsa, HashId::kSha256}, kMessage);
  const struct {
    const char* what;
    std::unique_ptr<SigAlgorithm> algorithm;
    // Refers to one of the strings above, which must outlive the table.
    const std::string& signature;
    uint8_t unused_bits;
    EVP_PKEY* key;
  } cases[] = {
      {"ECDSA with an RSA key", SigAlgorithm::Ecdsa(HashId::kSha256), rsa_sig,
       0, rsa_.get()},
      {"PKCS #1 with an EC key", SigAlgorithm::RsaPkcs1(HashId::kSha256),
       ec_sig, 0, p256_.get()},
      {"one unused bit", SigAlgorithm::Ecdsa(HashId::kSha256), ec_sig, 1,
       p256_.get()},
      {"MD5", SigAlgorithm::RsaPkcs1(HashId::kMd5), rsa_sig, 0, rsa_.get()},
      {"MD2", SigAlgorithm::RsaPkcs1(HashId::kMd2), rsa_sig, 0, rsa_.get()},
      {"DSA with an RSA key", SigAlgorithm::Dsa(HashId::kSha256), rsa_sig, 0,
       rsa_.get()},
      {"DSA with an EC key", SigAlgorithm::Dsa(HashId::kSha256), ec_sig, 0,
       p256_.get()},
      {"PKCS #1 signature checked as PSS",
       SigAlgorithm::RsaPss(HashId::kSha256, HashId::kSha256, 32), rsa_sig, 0,
       rsa_.get()},
      {"PSS with another salt length",
       SigAlgorithm::RsaPss(HashId::kSha256, HashId::kSha256, 20), pss_sig, 0,
       rsa_.get()},
      {"PSS with MGF1 over MD5",
       SigAlgorithm::RsaPss(HashId::kSha256, HashId::kMd5, 32), pss_sig, 0,
       rsa_.get()},
      {"PSS salt beyond 2^31 - 1",
       SigAlgorithm::RsaPss(HashId::kSha256, HashId::kSha256, 0x80000000u),
       pss_sig, 0, rsa_.get()},
      {"no key", SigAlgorithm::Ecdsa(HashId::kSha256), ec_sig, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(VerifySignedData(*c.algorithm, message,
                                  Bits(c.signature, c.unused_bits), c.key));
  }
}

TEST_F(VerifySignedDataTest, ParsesWholeSubjectPublicKeyInfos) {
  const std::string spki = test::SpkiOf(p256_.get());
  bssl::UniquePtr<EVP_PKEY> key;
  ASSERT_TRUE(ParsePublicKey(AsDer(spki), &key));
  EXPECT_EQ(EVP_PKEY_EC, EVP_PKEY_id(key.get()));
  // EVP_PKEY_cmp gives 1 for equal keys and can give a negative value for keys it can't compare,
  // so the exact value is tested.
  EXPECT_EQ(1, EVP_PKEY_cmp(key.get(), p256_.get()));

  // The key at the front is still well formed; it is the check for leftover bytes in
  // ParsePublicKey that refuses this input.
  const std::string trailing = spki + test::Null();
  const std::string truncated = spki.substr(0, spki.size() - 1);
  for (const std::string& bad : {trailing, truncated, std::string()}) {
    bssl::UniquePtr<EVP_PKEY> unused;
    EXPECT_FALSE(ParsePublicKey(AsDer(bad), &unused));
    // The signature itself is good, so the refusal below comes from the key bytes.
    const std::string signature = test::SignData(
        p256_.get(), {SigKind::kEcdsa, HashId::kSha256}, kMessage);
    EXPECT_FALSE(VerifySignedDataWithSpki(*SigAlgorithm::Ecdsa(HashId::kSha256),
                                          DerSpan(std::string_view(kMessage)),
                                          Bits(signature), AsDer(bad)));
  }
}

}  // namespace
}  // namespace net
