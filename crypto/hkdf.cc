/*
 * Derives key bytes with BoringSSL's HKDF, writing straight into a string of the requested size.
 */
#include "crypto/hkdf.h"

#include <openssl/digest.h>
#include <openssl/hkdf.h>

#include "base/logging.h"
#include "crypto/openssl_util.h"

namespace crypto {

std::string HkdfSha256(std::span<const uint8_t> secret,
                       std::span<const uint8_t> salt,
                       std::span<const uint8_t> info,
                       size_t derived_key_length) {
  // A request for nothing is not an error, so it returns without a log line; callers that must
  // detect failure compare the returned size with the one they asked for.
  if (derived_key_length == 0) return std::string();
  OpenSSLErrStackTracer err_tracer(FROM_HERE);
  std::string key(derived_key_length, '\0');
  if (!HKDF(reinterpret_cast<uint8_t*>(key.data()), key.size(), EVP_sha256(),
            secret.data(), secret.size(), salt.data(), salt.size(),
            info.data(), info.size())) {
    // Never hand out a zero-filled key as if it had been derived.
    LOG(ERROR) << "HKDF-SHA256 failed for " << derived_key_length
               << " output bytes";
    return std::string();
  }
  return key;
}

}  // namespace crypto
