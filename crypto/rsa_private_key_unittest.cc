#include "crypto/rsa_private_key.h"

#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/mem.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>

#include <vector>

#include "gtest/gtest.h"

namespace crypto {
namespace {

std::vector<uint8_t> MarshalPrivateKey(EVP_PKEY* key) {
  bssl::ScopedCBB cbb;
  EXPECT_TRUE(CBB_init(cbb.get(), 0));
  EXPECT_TRUE(EVP_marshal_private_key(cbb.get(), key));
  return std::vector<uint8_t>(CBB_data(cbb.get()),
                              CBB_data(cbb.get()) + CBB_len(cbb.get()));
}

std::vector<uint8_t> RsaPkcs8() {
  bssl::UniquePtr<RSA> rsa(RSA_new());
  bssl::UniquePtr<BIGNUM> e(BN_new());
  BN_set_word(e.get(), RSA_F4);
  EXPECT_TRUE(RSA_generate_key_ex(rsa.get(), 1024, e.get(), nullptr));
  bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
  EVP_PKEY_set1_RSA(key.get(), rsa.get());
  return MarshalPrivateKey(key.get());
}

std::vector<uint8_t> EcPkcs8() {
  bssl::UniquePtr<EC_KEY> ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  EXPECT_TRUE(EC_KEY_generate_key(ec.get()));
  bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
  EVP_PKEY_set1_EC_KEY(key.get(), ec.get());
  return MarshalPrivateKey(key.get());
}

TEST(RsaPrivateKeyTest, CreateFromPrivateKeyInfo) {
  const std::vector<uint8_t> rsa = RsaPkcs8();
  std::vector<uint8_t> trailing = rsa;
  trailing.push_back(0);
  std::vector<uint8_t> truncated(rsa.begin(), rsa.end() - 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> der;
    bool valid;
  };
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
    if (key) {
      EXPECT_EQ(EVP_PKEY_id(key->key()), EVP_PKEY_RSA);
    }
  }
}

}  // namespace
}  // namespace crypto
