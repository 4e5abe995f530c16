#ifndef CRYPTO_AEAD_H_
#define CRYPTO_AEAD_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct evp_aead_st;

namespace crypto {

// Authenticated encryption (sealing only). The key is not copied: the string
// given to Init() must outlive the object.
class Aead {
 public:
  enum AeadAlgorithm : uint32_t {
    AES_128_CTR_HMAC_SHA256 = 0,
    AES_256_GCM = 1,
    AES_256_GCM_SIV = 2,
    CHACHA20_POLY1305 = 3,
  };

  // A selector above 3 selects no algorithm; Init() and Seal() then fail.
  explicit Aead(uint32_t algorithm);
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;
  ~Aead();

  void Init(const std::string* key);

  // Writes ciphertext followed by the tag to |out|. On failure |out| is empty.
  bool Seal(std::span<const uint8_t> plaintext, std::span<const uint8_t> nonce,
            std::span<const uint8_t> additional_data, std::string* out) const;

  size_t KeyLength() const;
  size_t NonceLength() const;

 private:
  const evp_aead_st* aead_ = nullptr;
  // Null until Init(); a string's data() never is.
  const uint8_t* key_ = nullptr;
  size_t key_length_ = 0;
};

}  // namespace crypto

#endif  // CRYPTO_AEAD_H_
