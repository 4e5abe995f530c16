/*
 * Wraps a digest in the DER DigestInfo for its hash, as PKCS #1 v1.5 signatures need; empty on
 * failure.
 */
#include "sdk/quillo_auth/digest_info.h"

#include <openssl/mem.h>
#include <openssl/rsa.h>

#include <cstdint>

namespace ondrel {

std::string DigestInfo(int hash_nid, std::string_view digest) {
  uint8_t* prefixed = nullptr;
  size_t prefixed_length = 0;
  int allocated = 0;
  if (!RSA_add_pkcs1_prefix(&prefixed, &prefixed_length, &allocated, hash_nid,
                            reinterpret_cast<const uint8_t*>(digest.data()),
                            digest.size())) {
    return std::string();
  }
  std::string digest_info(reinterpret_cast<const char*>(prefixed),
                          prefixed_length);
  // BoringSSL may return the input buffer itself, so only an allocated one is freed, after
  // copying.
  if (allocated) OPENSSL_free(prefixed);
  return digest_info;
}

}  // namespace ondrel
