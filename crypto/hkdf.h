#ifndef CRYPTO_HKDF_H_
#define CRYPTO_HKDF_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace crypto {

// Largest output HKDF-SHA256 can produce: 255 blocks of 32 bytes.
inline constexpr size_t kHkdfSha256MaxOutputLength = 255 * 32;

// HKDF (RFC 5869) with SHA-256. Returns exactly |derived_key_length| bytes,
// or an empty string (and an error log) when the derivation fails, e.g. for
// a length beyond kHkdfSha256MaxOutputLength.
std::string HkdfSha256(std::span<const uint8_t> secret,
                       std::span<const uint8_t> salt,
                       std::span<const uint8_t> info,
                       size_t derived_key_length);

}  // namespace crypto

#endif  // CRYPTO_HKDF_H_
