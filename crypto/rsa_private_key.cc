/*
 * Turns PKCS #8 bytes into an owned RSA key, or null if the input is not exactly one such key.
 */
#include "crypto/rsa_private_key.h"

#include <openssl/bytestring.h>
#include <openssl/evp.h>

#include "crypto/openssl_util.h"

namespace crypto {

// static
std::unique_ptr<RsaPrivateKey> RsaPrivateKey::CreateFromPrivateKeyInfo(
    std::span<const uint8_t> input) {
  OpenSSLErrStackTracer err_tracer(
      base::Location("CreateFromPrivateKeyInfo"));
  CBS cbs;
  CBS_init(&cbs, input.data(), input.size());
  bssl::UniquePtr<EVP_PKEY> key(EVP_parse_private_key(&cbs));
  // Parsing moves |cbs| past what it consumed, so a remaining length means trailing bytes. The
  // null test comes first because EVP_PKEY_id() reads the key.
  if (!key || CBS_len(&cbs) != 0 || EVP_PKEY_id(key.get()) != EVP_PKEY_RSA) {
    return nullptr;
  }
  return std::unique_ptr<RsaPrivateKey>(new RsaPrivateKey(std::move(key)));
}

RsaPrivateKey::RsaPrivateKey(bssl::UniquePtr<EVP_PKEY> key)
    : key_(std::move(key)) {}

RsaPrivateKey::~RsaPrivateKey() = default;

}  // namespace crypto
