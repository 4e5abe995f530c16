// The stand-in's device key blob: an 8-byte magic, then the RSA private key
// in PKCS #8 DER form.

#ifndef PLATFORM_TEE_KEY_BLOB_H_
#define PLATFORM_TEE_KEY_BLOB_H_

#include <openssl/base.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tee_standin {

inline constexpr uint8_t kKeyBlobMagic[] = {'T', 'E', 'E', 'K',
                                            'E', 'Y', '0', '1'};
inline constexpr size_t kKeyBlobMagicSize = sizeof(kKeyBlobMagic);

// The RSA key inside |blob|, or null when the blob is not one of ours.
bssl::UniquePtr<RSA> OpenDeviceKeyBlob(std::span<const uint8_t> blob);

}  // namespace tee_standin

#endif  // PLATFORM_TEE_KEY_BLOB_H_
