#include "crypto/secure_hash.h"

#include <openssl/mem.h>
#include <openssl/sha.h>

#include <cstring>

#include "crypto/openssl_util.h"

namespace crypto {

namespace {

class SecureHashSha256 : public SecureHash {
 public:
  SecureHashSha256() { SHA256_Init(&ctx_); }
  SecureHashSha256(const SecureHashSha256& other) : SecureHash() {
    std::memcpy(&ctx_, &other.ctx_, sizeof(ctx_));
  }
  ~SecureHashSha256() override { OPENSSL_cleanse(&ctx_, sizeof(ctx_)); }

  void Update(const void* input, size_t length) override {
    SHA256_Update(&ctx_, input, length);
  }

  void Finish(void* output, size_t length) override {
    if (length >= SHA256_DIGEST_LENGTH) {
      SHA256_Final(static_cast<uint8_t*>(output), &ctx_);
      return;
    }
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &ctx_);
    std::memcpy(output, digest, length);
    OPENSSL_cleanse(digest, sizeof(digest));
  }

  size_t GetHashLength() const override { return SHA256_DIGEST_LENGTH; }

  std::unique_ptr<SecureHash> Clone() const override {
    return std::make_unique<SecureHashSha256>(*this);
  }

 private:
  SHA256_CTX ctx_;
};

}  // namespace

// static
std::unique_ptr<SecureHash> SecureHash::Create(int algorithm) {
  if (algorithm != SHA256) return nullptr;
  EnsureOpenSSLInit();
  return std::make_unique<SecureHashSha256>();
}

}  // namespace crypto
