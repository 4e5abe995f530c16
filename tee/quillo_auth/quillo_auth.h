// libquillo_auth: signs bytes with the device key inside the TEE. The key
// blob and the bytes go to the signing trusted application; the signature
// comes back. Every export but ToHexStr has a plain C symbol name so that a
// loader finds it by name.

#ifndef TEE_QUILLO_AUTH_QUILLO_AUTH_H_
#define TEE_QUILLO_AUTH_QUILLO_AUTH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tee/tee_client_api.h"
#include "tee/common/teec_context.h"

#define QUILLO_AUTH_EXPORT __attribute__((visibility("default")))

// "0x" and the eight lower-case hexadecimal digits of |value|'s 32 bits.
QUILLO_AUTH_EXPORT std::string ToHexStr(int value);

extern "C" {

// teec_ctx (tee/common/teec_context.h) is initialised and finalised around
// each SignHashCA, or by a caller of the low-level functions.

// Command 0 of the signing application on an open session. The signature
// length the application reports goes to |signature_length_out| (may be
// null); a length beyond |signature_length| fails with
// TEEC_ERROR_SHORT_BUFFER and is reported as 0.
QUILLO_AUTH_EXPORT TEEC_Result quillo_auth_sign_hash_ca(
    TEEC_Session* session, const uint8_t* key, uint32_t key_length,
    const uint8_t* data, uint32_t data_length, uint8_t* signature,
    uint32_t signature_length, uint32_t* signature_length_out);

// The whole signing: context, session, command and clean-up. Calls are
// serialised within the process. |signature| is changed only once a session
// is open; it then holds exactly the reported signature.
QUILLO_AUTH_EXPORT TEEC_Result SignHashCA(const std::vector<uint8_t>& key,
                                          const std::vector<uint8_t>& data,
                                          std::vector<uint8_t>* signature);

// SignHashCA; true when it succeeded.
QUILLO_AUTH_EXPORT bool SignHash(const std::vector<uint8_t>& key,
                                 const std::vector<uint8_t>& data,
                                 std::vector<uint8_t>* signature);

}  // extern "C"

#endif  // TEE_QUILLO_AUTH_QUILLO_AUTH_H_
