#ifndef CRYPTO_RSA_PRIVATE_KEY_H_
#define CRYPTO_RSA_PRIVATE_KEY_H_

#include <cstdint>
#include <memory>
#include <span>

#include <openssl/base.h>

namespace crypto {

// Owns one BoringSSL RSA private key.
class RsaPrivateKey {
 public:
  // Parses a DER PrivateKeyInfo (PKCS #8). Returns null on a parse error,
  // trailing bytes or a key that is not RSA.
  static std::unique_ptr<RsaPrivateKey> CreateFromPrivateKeyInfo(
      std::span<const uint8_t> input);

  RsaPrivateKey(const RsaPrivateKey&) = delete;
  RsaPrivateKey& operator=(const RsaPrivateKey&) = delete;
  ~RsaPrivateKey();

  EVP_PKEY* key() const { return key_.get(); }

 private:
  explicit RsaPrivateKey(bssl::UniquePtr<EVP_PKEY> key);

  bssl::UniquePtr<EVP_PKEY> key_;
};

}  // namespace crypto

#endif  // CRYPTO_RSA_PRIVATE_KEY_H_
