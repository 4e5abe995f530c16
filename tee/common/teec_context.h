// teec_ctx and its session functions: the signing and the pairing library
// both export them under these plain names. Each library links its own copy
// and binds its references to it, so the two contexts stay apart even in
// one process.

#ifndef TEE_COMMON_TEEC_CONTEXT_H_
#define TEE_COMMON_TEEC_CONTEXT_H_

#include <cstdint>

#include "platform/tee/tee_client_api.h"

#define TEEC_CONTEXT_EXPORT __attribute__((visibility("default")))

extern "C" {

// The library's own TEE context.
TEEC_CONTEXT_EXPORT extern TEEC_Context teec_ctx;

// TEEC_InitializeContext / TEEC_FinalizeContext of teec_ctx on the default
// TEE.
TEEC_CONTEXT_EXPORT TEEC_Result teec_ctx_init();
TEEC_CONTEXT_EXPORT void teec_ctx_deinit();

// Opens |session| on teec_ctx with public login and no connection data.
TEEC_CONTEXT_EXPORT TEEC_Result teec_open_session(TEEC_Session* session,
                                                  const TEEC_UUID* uuid,
                                                  TEEC_Operation* operation,
                                                  uint32_t* origin);

}  // extern "C"

#endif  // TEE_COMMON_TEEC_CONTEXT_H_
