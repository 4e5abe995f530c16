// The pairing trusted application's protocol, shared by its client library
// and the TEE stand-in that plays the application.

#ifndef TEE_COMMON_PAIRING_TA_H_
#define TEE_COMMON_PAIRING_TA_H_

#include <cstdint>

#include "platform/tee/tee_client_api.h"

namespace pairing_ta {

inline constexpr TEEC_UUID kUuid = {
    0xaa6aa795,
    0x9ab7,
    0x41a9,
    {0x91, 0x38, 0x32, 0x0e, 0x37, 0xbf, 0xfb, 0x11}};

enum Command : uint32_t {
  kSignHashEcdsa = 0,
  kGetPairingCode = 1,
  kGenerateEccP256Key = 2,
  kGetMmk = 3,
  kGetEcdhSecret = 4,
};

// Commands 0, 3 and 4: two inputs, an output buffer and its length in value
// a of parameter 3.
inline constexpr uint32_t kTwoInputsOneOutputParamTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                     TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_OUTPUT);
// Input, code out, code length in value a of parameter 2.
inline constexpr uint32_t kGetPairingCodeParamTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
                     TEEC_VALUE_OUTPUT, TEEC_NONE);
// Private key blob out and its length, public key out and its length.
inline constexpr uint32_t kGenerateEccP256KeyParamTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_OUTPUT,
                     TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_OUTPUT);

}  // namespace pairing_ta

#endif  // TEE_COMMON_PAIRING_TA_H_
