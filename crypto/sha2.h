#ifndef CRYPTO_SHA2_H_
#define CRYPTO_SHA2_H_

#include <cstddef>
#include <string>

namespace crypto {

inline constexpr size_t kSha256Length = 32;

// Returns the 32-byte SHA-256 digest of |str|.
std::string Sha256HashString(const std::string& str);

}  // namespace crypto

#endif  // CRYPTO_SHA2_H_
