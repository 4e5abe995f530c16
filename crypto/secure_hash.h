#ifndef CRYPTO_SECURE_HASH_H_
#define CRYPTO_SECURE_HASH_H_

#include <cstddef>
#include <memory>

namespace crypto {

// An incremental hash. Only SHA-256 exists.
class SecureHash {
 public:
  enum Algorithm {
    SHA256 = 0,
  };

  // Returns null for an algorithm other than SHA256.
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
