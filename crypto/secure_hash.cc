/*
 * Wraps BoringSSL's SHA-256 and SHA-1 contexts behind one incremental interface. Create() picks an
 * instance of a shared template; input then goes through Update() in pieces of any size, and
 * Finish() ends the computation. Clone() forks a running hash, so messages with a common prefix
 * need it hashed only once.
 */
#include "crypto/secure_hash.h"

#include <openssl/mem.h>
#include <openssl/sha.h>

#include <cstring>

#include "crypto/openssl_util.h"

namespace crypto {

namespace {

// One BoringSSL digest: its context type, functions and digest length.
template <typename Context, int (*InitFn)(Context*),
          int (*UpdateFn)(Context*, const void*, size_t),
          int (*FinalFn)(uint8_t*, Context*), size_t kLength>
class SecureHashImpl : public SecureHash {
 public:
  SecureHashImpl() { InitFn(&ctx_); }
  SecureHashImpl(const SecureHashImpl& other) : SecureHash() {
    // The contexts are plain structs without pointers, so a byte copy is a complete, independent
    // state.
    std::memcpy(&ctx_, &other.ctx_, sizeof(ctx_));
  }
  // OPENSSL_cleanse is used since a plain memset before destruction could be optimised away.
  ~SecureHashImpl() override { OPENSSL_cleanse(&ctx_, sizeof(ctx_)); }

  void Update(const void* input, size_t length) override {
    UpdateFn(&ctx_, input, length);
  }

  void Finish(void* output, size_t length) override {
    // FinalFn writes the full kLength bytes, so a shorter buffer must go through a temporary.
    // Asking for 16 bytes of SHA-256 copies the first 16 of 32; asking for 40 writes 32 and leaves
    // the last 8 untouched.
    if (length >= kLength) {
      FinalFn(static_cast<uint8_t*>(output), &ctx_);
      return;
    }
    uint8_t digest[kLength];
    FinalFn(digest, &ctx_);
    std::memcpy(output, digest, length);
    OPENSSL_cleanse(digest, sizeof(digest));
  }

  size_t GetHashLength() const override { return kLength; }

  std::unique_ptr<SecureHash> Clone() const override {
    return std::make_unique<SecureHashImpl>(*this);
  }

 private:
  Context ctx_;
};

using SecureHashSha256 = SecureHashImpl<SHA256_CTX, SHA256_Init, SHA256_Update,
                                        SHA256_Final, SHA256_DIGEST_LENGTH>;
using SecureHashSha1 = SecureHashImpl<SHA_CTX, SHA1_Init, SHA1_Update,
                                      SHA1_Final, SHA_DIGEST_LENGTH>;

}  // namespace

// static
std::unique_ptr<SecureHash> SecureHash::Create(int algorithm) {
  switch (algorithm) {
    case SHA256:
      EnsureOpenSSLInit();
      return std::make_unique<SecureHashSha256>();
    case SHA1:
      EnsureOpenSSLInit();
      return std::make_unique<SecureHashSha1>();
  }
  return nullptr;
}

}  // namespace crypto
