/*
 * Computes SHA-256 in one call by driving a SecureHash; Create() has a case for SHA256, so its
 * result is used without a null test.
 */
#include "crypto/sha2.h"

#include <memory>

#include "crypto/secure_hash.h"

namespace crypto {

std::string Sha256HashString(const std::string& str) {
  std::unique_ptr<SecureHash> hash = SecureHash::Create(SecureHash::SHA256);
  hash->Update(str.data(), str.size());
  std::string digest(kSha256Length, '\0');
  hash->Finish(digest.data(), digest.size());
  return digest;
}

}  // namespace crypto
