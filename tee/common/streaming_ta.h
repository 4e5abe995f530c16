// The streaming trusted application's protocol, shared by its client
// library and the TEE stand-in that plays the application.

#ifndef TEE_COMMON_STREAMING_TA_H_
#define TEE_COMMON_STREAMING_TA_H_

#include <cstdint>

#include "platform/tee/tee_client_api.h"

namespace streaming_ta {

inline constexpr TEEC_UUID kUuid = {
    0xaf1ae3a4,
    0x888b,
    0x4e11,
    {0xb4, 0xab, 0x1c, 0x2b, 0x97, 0x2d, 0x1c, 0x11}};

enum Command : uint32_t {
  kAesCbcEncrypt = 16,
  kAesCbcDecrypt = 17,
  kHmacSha256 = 18,
  kAesKwrapEncrypt = 19,
  kAesKwrapDecrypt = 20,
  kGetEsn = 21,
  kSetRawKey = 22,
};

// The keys a raw key replaces (value a of kSetRawKey).
enum KeyType : uint32_t {
  kAesCbcKey = 0,
  kHmacSha256Key = 1,
  kAesKwrapKey = 2,
  kKeyTypeCount = 3,
};

// IV in, data in, data out.
inline constexpr uint32_t kAesCbcParamTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                     TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE);
// HMAC and key wrap: data in, data out (its size updated in place).
inline constexpr uint32_t kOneInOneOutParamTypes = TEEC_PARAM_TYPES(
    TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
inline constexpr uint32_t kGetEsnParamTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
// Key type in value a, key bytes in.
inline constexpr uint32_t kSetRawKeyParamTypes = TEEC_PARAM_TYPES(
    TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);

}  // namespace streaming_ta

#endif  // TEE_COMMON_STREAMING_TA_H_
