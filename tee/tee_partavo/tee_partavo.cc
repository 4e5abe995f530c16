#include "tee/tee_partavo/tee_partavo.h"

#include <cstdio>

#include "platform/tee/tee_client_api.h"

namespace {

constexpr TEEC_UUID kStreamingAppUuid = {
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

constexpr uint32_t kCbcTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                     TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE);
constexpr uint32_t kInOutTypes = TEEC_PARAM_TYPES(
    TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
constexpr uint32_t kEsnTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
constexpr uint32_t kSetRawKeyTypes = TEEC_PARAM_TYPES(
    TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);

// The process-wide context and session between pv_init and pv_exit.
TEEC_Context g_context;
TEEC_Session g_session;

void SetMemref(TEEC_Parameter& param, const void* buffer, size_t size) {
  param.tmpref.buffer = const_cast<void*>(buffer);
  param.tmpref.size = size;
}

TEEC_Result Invoke(uint32_t command, TEEC_Operation* operation) {
  uint32_t origin = 0;
  TEEC_Result result =
      TEEC_InvokeCommand(&g_session, command, operation, &origin);
  if (result != TEEC_SUCCESS) {
    printf("TEEC_InvokeCommand failed with code 0x%x origin 0x%x\n", result,
           origin);
    fflush(stdout);
  }
  return result;
}

TEEC_Result InvokeCbc(uint32_t command, const uint8_t* iv, size_t iv_size,
                      const uint8_t* input, size_t input_size, uint8_t* output,
                      size_t output_size) {
  TEEC_Operation operation = {};
  operation.paramTypes = kCbcTypes;
  SetMemref(operation.params[0], iv, iv_size);
  SetMemref(operation.params[1], input, input_size);
  SetMemref(operation.params[2], output, output_size);
  return Invoke(command, &operation);
}

TEEC_Result InvokeInOut(uint32_t command, const uint8_t* input,
                        size_t input_size, uint8_t* output,
                        size_t output_size) {
  TEEC_Operation operation = {};
  operation.paramTypes = kInOutTypes;
  SetMemref(operation.params[0], input, input_size);
  SetMemref(operation.params[1], output, output_size);
  return Invoke(command, &operation);
}

}  // namespace

extern "C" {

uint32_t pv_init(void) {
  TEEC_Result result = TEEC_InitializeContext(nullptr, &g_context);
  if (result != TEEC_SUCCESS) {
    printf("TEEC_InitializeContext failed with code 0x%x\n", result);
    fflush(stdout);
    return result;
  }
  uint32_t origin = 0;
  result = TEEC_OpenSession(&g_context, &g_session, &kStreamingAppUuid,
                            TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
  if (result != TEEC_SUCCESS) {
    printf("TEEC_Opensession failed with code 0x%x origin 0x%x\n", result,
           origin);
    fflush(stdout);
    TEEC_FinalizeContext(&g_context);
    return result;
  }
  return TEEC_SUCCESS;
}

void pv_exit(void) {
  TEEC_CloseSession(&g_session);
  TEEC_FinalizeContext(&g_context);
}

uint32_t pv_crypt_get_esn(uint8_t* buffer, size_t size) {
  TEEC_Operation operation = {};
  operation.paramTypes = kEsnTypes;
  SetMemref(operation.params[0], buffer, size);
  return Invoke(kGetEsn, &operation);
}

uint32_t pv_crypt_set_raw_key(int type, const uint8_t* key, size_t key_size) {
  TEEC_Operation operation = {};
  operation.paramTypes = kSetRawKeyTypes;
  operation.params[0].value.a = static_cast<uint32_t>(type);
  operation.params[0].value.b = 0;
  SetMemref(operation.params[1], key, key_size);
  return Invoke(kSetRawKey, &operation);
}

uint32_t pv_aes_cbc_encrypt(const uint8_t* iv, size_t iv_size,
                            const uint8_t* input, size_t input_size,
                            uint8_t* output, size_t output_size) {
  return InvokeCbc(kAesCbcEncrypt, iv, iv_size, input, input_size, output,
                   output_size);
}

uint32_t pv_aes_cbc_decrypt(const uint8_t* iv, size_t iv_size,
                            const uint8_t* input, size_t input_size,
                            uint8_t* output, size_t output_size) {
  return InvokeCbc(kAesCbcDecrypt, iv, iv_size, input, input_size, output,
                   output_size);
}

uint32_t pv_hmac_sha256(const uint8_t* input, size_t input_size,
                        uint8_t* output, size_t* output_size) {
  TEEC_Operation operation = {};
  operation.paramTypes = kInOutTypes;
  SetMemref(operation.params[0], input, input_size);
  SetMemref(operation.params[1], output, *output_size);
  TEEC_Result result = Invoke(kHmacSha256, &operation);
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

uint32_t pv_aes_kwrap_encrypt(const uint8_t* input, uint32_t input_size,
                              uint8_t* output, size_t output_size) {
  return InvokeInOut(kAesKwrapEncrypt, input, input_size, output, output_size);
}

uint32_t pv_aes_kwrap_decrypt(const uint8_t* input, uint32_t input_size,
                              uint8_t* output, size_t output_size) {
  return InvokeInOut(kAesKwrapDecrypt, input, input_size, output, output_size);
}

}  // extern "C"
