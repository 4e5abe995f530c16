// The signing trusted application's protocol, shared by its client library
// and the TEE stand-in that plays the application.

#ifndef TEE_COMMON_SIGNING_TA_H_
#define TEE_COMMON_SIGNING_TA_H_

#include <cstdint>

#include "platform/tee/tee_client_api.h"

namespace signing_ta {

inline constexpr TEEC_UUID kUuid = {
    0x93a424e2,
    0x5608,
    0x4413,
    {0x84, 0xa8, 0x58, 0xb1, 0x6a, 0x06, 0x4d, 0xce}};

// Signs with RSA PKCS #1 v1.5 padding: key blob in, data in, signature out,
// signature length in value a of parameter 3.
inline constexpr uint32_t kSignHash = 0;
inline constexpr uint32_t kSignHashParamTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                     TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_OUTPUT);

}  // namespace signing_ta

#endif  // TEE_COMMON_SIGNING_TA_H_
