#ifndef CRYPTO_SECURE_HASH_H_
#define CRYPTO_SECURE_HASH_H_

#include <cstddef>
#include <memory>

namespace crypto {

// An incremental hash: SHA-256, or SHA-1 where a peer's format asks for it.
class SecureHash {
 public:
  enum Algorithm {
    SHA256 = 0,
    SHA1 = 1,
  };

  // Returns null for a number that is not an Algorithm.
  static std::unique_ptr<SecureHash> Create(int algorithm);

  virtual ~SecureHash() = default;

  virtual void Update(const void* input, size_t length) = 0;
  // Writes min(length, GetHashLength()) bytes of the digest to |output|.
  virtual void Finish(void* output, size_t length) = 0;
  virtual size_t GetHashLength() const = 0;
  virtual std::unique_ptr<SecureHash> Clone() const = 0;
};

}  // namespace crypto

#endif  // CRYPTO_SECURE_HASH_H_
