/*
 * Checks the magic, parses the rest as a private key and returns its RSA part, giving null for
 * trailing bytes or another key type.
 */
#include "platform/tee/key_blob.h"

#include <openssl/bytestring.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

namespace tee_standin {

bssl::UniquePtr<RSA> OpenDeviceKeyBlob(std::span<const uint8_t> blob) {
  if (blob.size() <= kKeyBlobMagicSize ||
      std::memcmp(blob.data(), kKeyBlobMagic, kKeyBlobMagicSize) != 0) {
    return nullptr;
  }
  CBS cbs;
  CBS_init(&cbs, blob.data() + kKeyBlobMagicSize,
           blob.size() - kKeyBlobMagicSize);
  bssl::UniquePtr<EVP_PKEY> key(EVP_parse_private_key(&cbs));
  ERR_clear_error();
  if (!key || CBS_len(&cbs) != 0) return nullptr;
  RSA* rsa = EVP_PKEY_get0_RSA(key.get());
  if (!rsa) return nullptr;
  // The getter only lends the RSA that key owns, so this extra reference keeps it alive once key
  // is freed.
  RSA_up_ref(rsa);
  return bssl::UniquePtr<RSA>(rsa);
}

}  // namespace tee_standin
