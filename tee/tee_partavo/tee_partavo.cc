/*
 * Forwards each exported call as one command to the streaming application over a single session
 * kept in file-level variables. pv_init has to succeed before any command, and pv_exit ends the
 * session. The exports pack their arguments into a TEEC_Operation, in the parameter order the
 * application expects, and hand it to Invoke, which prints failures and returns the result code.
 * There is no locking here, so callers must not run pv_init or pv_exit alongside other calls.
 */
#include "tee/tee_partavo/tee_partavo.h"

#include <cstdio>

#include "platform/tee/tee_client_api.h"
#include "tee/common/streaming_ta.h"

namespace {

// The library's key types are the application's.
static_assert(uint32_t{PV_RAW_KEY_AES_CBC} == streaming_ta::kAesCbcKey &&
              uint32_t{PV_RAW_KEY_HMAC_SHA256} ==
                  streaming_ta::kHmacSha256Key &&
              uint32_t{PV_RAW_KEY_AES_KWRAP} == streaming_ta::kAesKwrapKey);

// The process-wide context and session between pv_init and pv_exit.
TEEC_Context g_context;
TEEC_Session g_session;

// Inputs and outputs share one parameter struct with a non-const pointer, hence the cast. The
// direction comes from paramTypes, which the caller sets to match.
void SetMemref(TEEC_Parameter& param, const void* buffer, size_t size) {
  param.tmpref.buffer = const_cast<void*>(buffer);
  param.tmpref.size = size;
}

// The operation is passed by pointer so that sizes written back by the call can be read
// afterwards, as pv_hmac_sha256 does.
TEEC_Result Invoke(uint32_t command, TEEC_Operation* operation) {
  uint32_t origin = 0;
  TEEC_Result result =
      TEEC_InvokeCommand(&g_session, command, operation, &origin);
  if (result != TEEC_SUCCESS) {
    printf("TEEC_InvokeCommand failed with code 0x%x origin 0x%x\n", result,
           origin);
    // Standard output is usually fully buffered when it goes to a pipe or file; flushing makes the
    // message appear at once.
    fflush(stdout);
  }
  return result;
}

// The operation is local, so the output length the application reports is dropped here and the
// caller learns only the result code.
TEEC_Result InvokeCbc(uint32_t command, const uint8_t* iv, size_t iv_size,
                      const uint8_t* input, size_t input_size, uint8_t* output,
                      size_t output_size) {
  TEEC_Operation operation = {};
  operation.paramTypes = streaming_ta::kAesCbcParamTypes;
  SetMemref(operation.params[0], iv, iv_size);
  SetMemref(operation.params[1], input, input_size);
  SetMemref(operation.params[2], output, output_size);
  return Invoke(command, &operation);
}

TEEC_Result InvokeInOut(uint32_t command, const uint8_t* input,
                        size_t input_size, uint8_t* output,
                        size_t output_size) {
  TEEC_Operation operation = {};
  operation.paramTypes = streaming_ta::kOneInOneOutParamTypes;
  SetMemref(operation.params[0], input, input_size);
  SetMemref(operation.params[1], output, output_size);
  return Invoke(command, &operation);
}

}  // namespace

extern "C" {

// Either both handles are open on return or neither is. Call it again only after pv_exit, because
// a second call would overwrite the handles still in use.
uint32_t pv_init(void) {
  TEEC_Result result = TEEC_InitializeContext(nullptr, &g_context);
  if (result != TEEC_SUCCESS) {
    printf("TEEC_InitializeContext failed with code 0x%x\n", result);
    fflush(stdout);
    return result;
  }
  uint32_t origin = 0;
  result = TEEC_OpenSession(&g_context, &g_session, &streaming_ta::kUuid,
                            TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
  if (result != TEEC_SUCCESS) {
    printf("TEEC_Opensession failed with code 0x%x origin 0x%x\n", result,
           origin);
    fflush(stdout);
    // The context is already open at this point, and a caller that sees the failure has no reason
    // to call pv_exit, so it is released here.
    TEEC_FinalizeContext(&g_context);
    return result;
  }
  return TEEC_SUCCESS;
}

// The session belongs to the context and must be closed first. This may only follow a successful
// pv_init, as nothing here records whether the handles are open.
void pv_exit(void) {
  TEEC_CloseSession(&g_session);
  TEEC_FinalizeContext(&g_context);
}

uint32_t pv_crypt_get_esn(uint8_t* buffer, size_t size) {
  TEEC_Operation operation = {};
  operation.paramTypes = streaming_ta::kGetEsnParamTypes;
  SetMemref(operation.params[0], buffer, size);
  return Invoke(streaming_ta::kGetEsn, &operation);
}

uint32_t pv_crypt_set_raw_key(int type, const uint8_t* key, size_t key_size) {
  TEEC_Operation operation = {};
  operation.paramTypes = streaming_ta::kSetRawKeyParamTypes;
  // The type needs no translation because the assertion above ties both sets of constants
  // together. Other values are passed on as well, -1 becoming 0xffffffff.
  operation.params[0].value.a = static_cast<uint32_t>(type);
  operation.params[0].value.b = 0;
  SetMemref(operation.params[1], key, key_size);
  return Invoke(streaming_ta::kSetRawKey, &operation);
}

uint32_t pv_aes_cbc_encrypt(const uint8_t* iv, size_t iv_size,
                            const uint8_t* input, size_t input_size,
                            uint8_t* output, size_t output_size) {
  return InvokeCbc(streaming_ta::kAesCbcEncrypt, iv, iv_size, input, input_size,
                   output, output_size);
}

uint32_t pv_aes_cbc_decrypt(const uint8_t* iv, size_t iv_size,
                            const uint8_t* input, size_t input_size,
                            uint8_t* output, size_t output_size) {
  return InvokeCbc(streaming_ta::kAesCbcDecrypt, iv, iv_size, input, input_size,
                   output, output_size);
}

// output_size must not be null: it is read before the command and written on success and failure
// alike.
uint32_t pv_hmac_sha256(const uint8_t* input, size_t input_size,
                        uint8_t* output, size_t* output_size) {
  TEEC_Operation operation = {};
  operation.paramTypes = streaming_ta::kOneInOneOutParamTypes;
  SetMemref(operation.params[0], input, input_size);
  SetMemref(operation.params[1], output, *output_size);
  TEEC_Result result = Invoke(streaming_ta::kHmacSha256, &operation);
  // The size is read even after a failure, since a buffer that is too small can come back with the
  // length needed. With 16 bytes offered and 32 reported, the caller gets 0, and an error code
  // from the command itself is kept.
  size_t reported = operation.params[1].tmpref.size;
  // A MAC beyond the buffer offered fails the call, which then reports
  // length 0.
  if (reported > *output_size) {
    if (result == TEEC_SUCCESS) {
      printf(
          "pv_hmac_sha256: reported length %zu exceeds buffer of %zu "
          "bytes\n",
          reported, *output_size);
      fflush(stdout);
      result = TEEC_ERROR_SHORT_BUFFER;
    }
    reported = 0;
  }
  *output_size = reported;
  return result;
}

// The caller must size the output for the extra 8 bytes: a 16-byte key wraps to 24.
uint32_t pv_aes_kwrap_encrypt(const uint8_t* input, uint32_t input_size,
                              uint8_t* output, size_t output_size) {
  return InvokeInOut(streaming_ta::kAesKwrapEncrypt, input, input_size, output,
                     output_size);
}

uint32_t pv_aes_kwrap_decrypt(const uint8_t* input, uint32_t input_size,
                              uint8_t* output, size_t output_size) {
  return InvokeInOut(streaming_ta::kAesKwrapDecrypt, input, input_size, output,
                     output_size);
}

}  // extern "C"
