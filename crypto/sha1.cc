/*
 * Computes SHA-1 in one call; the result is raw bytes, not hex text.
 */
#include "crypto/sha1.h"

#include <openssl/sha.h>

#include <cstdint>

namespace crypto {

std::string Sha1HashString(std::string_view str) {
  std::string digest(kSha1Length, '\0');
  SHA1(reinterpret_cast<const uint8_t*>(str.data()), str.size(),
       reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

}  // namespace crypto
