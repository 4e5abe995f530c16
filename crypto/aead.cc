/*
 * Encrypts and authenticates one message at a time through BoringSSL's EVP_AEAD interface. The
 * constructor maps a number to an algorithm, Init() records where the key lies, and Seal() builds
 * a fresh cipher context from the two on each call. Init() must therefore come before Seal(), with
 * the key bytes still in place.
 */
#include "crypto/aead.h"

#include <openssl/aead.h>

#include <limits>

#include "base/logging.h"
#include "crypto/openssl_util.h"

namespace crypto {

namespace {

const EVP_AEAD* SelectAead(uint32_t algorithm) {
  switch (algorithm) {
    case Aead::AES_128_CTR_HMAC_SHA256:
      return EVP_aead_aes_128_ctr_hmac_sha256();
    case Aead::AES_256_GCM:
      return EVP_aead_aes_256_gcm();
    case Aead::AES_256_GCM_SIV:
      return EVP_aead_aes_256_gcm_siv();
    case Aead::CHACHA20_POLY1305:
      return EVP_aead_chacha20_poly1305();
    default:
      return nullptr;
  }
}

}  // namespace

Aead::Aead(uint32_t algorithm) {
  EnsureOpenSSLInit();
  aead_ = SelectAead(algorithm);
  if (!aead_) LOG(ERROR) << "Unknown AEAD algorithm " << algorithm;
}

Aead::~Aead() = default;

void Aead::Init(const std::string* key) {
  CHECK(key);
  // Only the address and length are kept, so Init() must be called again if the string is resized
  // or reallocated.
  key_ = reinterpret_cast<const uint8_t*>(key->data());
  key_length_ = key->size();
}

bool Aead::Seal(std::span<const uint8_t> plaintext,
                std::span<const uint8_t> nonce,
                std::span<const uint8_t> additional_data,
                std::string* out) const {
  CHECK(key_) << "Aead::Seal without a key";
  CHECK(out);
  // Cleared before the first failure return; the input spans must not point into |out|.
  out->clear();
  if (!aead_) return false;
  const size_t overhead = EVP_AEAD_max_overhead(aead_);
  // Keeps the sum below from wrapping: with an overhead of 16, a plaintext longer than SIZE_MAX -
  // 16 is refused.
  if (plaintext.size() > std::numeric_limits<size_t>::max() - overhead) {
    return false;
  }
  const size_t max_out = plaintext.size() + overhead;

  OpenSSLErrStackTracer err_tracer(FROM_HERE);
  bssl::ScopedEVP_AEAD_CTX ctx;
  if (!EVP_AEAD_CTX_init(ctx.get(), aead_, key_, key_length_,
                         EVP_AEAD_DEFAULT_TAG_LENGTH, nullptr)) {
    return false;
  }
  // BoringSSL writes straight into the string, so it gets the worst-case size first and is cut to
  // the real length afterwards.
  out->resize(max_out);
  size_t out_length = 0;
  if (!EVP_AEAD_CTX_seal(ctx.get(), reinterpret_cast<uint8_t*>(out->data()),
                         &out_length, max_out, nonce.data(), nonce.size(),
                         plaintext.data(), plaintext.size(),
                         additional_data.data(), additional_data.size())) {
    out->clear();
    return false;
  }
  out->resize(out_length);
  return true;
}

size_t Aead::KeyLength() const {
  return aead_ ? EVP_AEAD_key_length(aead_) : 0;
}

size_t Aead::NonceLength() const {
  return aead_ ? EVP_AEAD_nonce_length(aead_) : 0;
}

}  // namespace crypto
