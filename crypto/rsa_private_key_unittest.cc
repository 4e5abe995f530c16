/*
 * Checks which inputs CreateFromPrivateKeyInfo() accepts, using freshly generated keys that are
 * marshalled to DER and then altered.
 */
#include "crypto/rsa_private_key.h"

#include <openssl/bytestring.h>
#include <openssl/evp.h>
#include <openssl/mem.h>
#include <openssl/nid.h>

#include <vector>

#include "gtest/gtest.h"
#include "net/cert/test/cert_builder.h"

namespace crypto {
namespace {

std::vector<uint8_t> MarshalPrivateKey(EVP_PKEY* key) {
  bssl::ScopedCBB cbb;
  EXPECT_TRUE(CBB_init(cbb.get(), 0));
  EXPECT_TRUE(EVP_marshal_private_key(cbb.get(), key));
  // The bytes are copied out because |cbb| frees its buffer on return.
  return std::vector<uint8_t>(CBB_data(cbb.get()),
                              CBB_data(cbb.get()) + CBB_len(cbb.get()));
}

std::vector<uint8_t> RsaPkcs8() {
  // The temporary key owner lives until the end of the full expression, so the raw pointer stays
  // valid during marshalling.
  return MarshalPrivateKey(net::test::GenerateRsaKey(1024).get());
}

std::vector<uint8_t> EcPkcs8() {
  return MarshalPrivateKey(
      net::test::GenerateEcKey(NID_X9_62_prime256v1).get());
}

TEST(RsaPrivateKeyTest, CreateFromPrivateKeyInfo) {
  const std::vector<uint8_t> rsa = RsaPkcs8();
  std::vector<uint8_t> trailing = rsa;
  trailing.push_back(0);
  // One byte short of what the outer DER length announces.
  std::vector<uint8_t> truncated(rsa.begin(), rsa.end() - 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> der;
    bool valid;
  };
  // The EC key is well-formed PKCS #8, so it gets past the parser and is turned down by the key
  // type test alone.
  const Case kCases[] = {
      {"rsa", rsa, true},
      {"rsa with a trailing byte", trailing, false},
      {"truncated", truncated, false},
      {"ec key", EcPkcs8(), false},
      {"empty", {}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto key = RsaPrivateKey::CreateFromPrivateKeyInfo(c.der);
    EXPECT_EQ(key != nullptr, c.valid);
    // EXPECT_EQ does not end the test, so a null key must be kept from the dereference below.
    if (key) {
      EXPECT_EQ(EVP_PKEY_id(key->key()), EVP_PKEY_RSA);
    }
  }
}

}  // namespace
}  // namespace crypto
