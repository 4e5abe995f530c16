/*
 * Holds the single TEE context that these functions share: teec_ctx_init must succeed before
 * teec_open_session, and teec_ctx_deinit comes after the sessions are closed.
 */
#include "tee/common/teec_context.h"

extern "C" {

TEEC_Context teec_ctx;

TEEC_Result teec_ctx_init() {
  return TEEC_InitializeContext(nullptr, &teec_ctx);
}

void teec_ctx_deinit() { TEEC_FinalizeContext(&teec_ctx); }

TEEC_Result teec_open_session(TEEC_Session* session, const TEEC_UUID* uuid,
                              TEEC_Operation* operation, uint32_t* origin) {
  return TEEC_OpenSession(&teec_ctx, session, uuid, TEEC_LOGIN_PUBLIC, nullptr,
                          operation, origin);
}

}  // extern "C"
