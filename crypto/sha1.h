#ifndef CRYPTO_SHA1_H_
#define CRYPTO_SHA1_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace crypto {

inline constexpr size_t kSha1Length = 20;

// Returns the 20-byte SHA-1 digest of |str|. For content hashes that a
// format prescribes, not for security.
std::string Sha1HashString(std::string_view str);

}  // namespace crypto

#endif  // CRYPTO_SHA1_H_
