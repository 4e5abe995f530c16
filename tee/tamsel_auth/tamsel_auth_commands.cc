// The five command wrappers.

#include <initializer_list>

#include "tee/common/pairing_ta.h"
#include "tee/tamsel_auth/print_line.h"
#include "tee/tamsel_auth/tamsel_auth.h"

namespace {

using tamsel_auth::PrintLine;

// True means the caller must return without sending anything. It stops at the first null pointer,
// so a call prints one line at most, naming the function but not the parameter.
bool RefuseNull(const char* name, std::initializer_list<const void*> ptrs) {
  for (const void* ptr : ptrs) {
    if (!ptr) {
      PrintLine("%s: null parameter ", name);
      return true;
    }
  }
  return false;
}

// The client API has one non-const buffer field for both directions, hence the cast. Whether the
// memory is read or written is decided by the operation's paramTypes.
void SetMemref(TEEC_Parameter& param, const void* buffer, uint32_t size) {
  param.tmpref.buffer = const_cast<void*>(buffer);
  param.tmpref.size = size;
}

// The origin printed beside the result tells which layer failed, such as the communication path or
// the trusted application. It isn't passed on to the caller.
TEEC_Result Invoke(TEEC_Session* session, uint32_t command,
                   TEEC_Operation* operation) {
  uint32_t origin = 0;
  TEEC_Result result = TEEC_InvokeCommand(session, command, operation, &origin);
  if (result != TEEC_SUCCESS) {
    PrintLine("TEEC_InvokeCommand failed! %x %x", result, origin);
  }
  return result;
}

// A reported length beyond the buffer offered fails the command, which then
// reports length 0: nothing of what was written counts as output.
TEEC_Result CheckLength(const char* name, uint32_t* reported,
                        uint32_t offered) {
  // A length equal to the buffer is fine: with 139 bytes offered, 139 passes, while 140 becomes 0
  // with TEEC_ERROR_SHORT_BUFFER.
  if (*reported <= offered) return TEEC_SUCCESS;
  PrintLine("%s: reported length %u exceeds buffer of %u bytes", name,
            *reported, offered);
  *reported = 0;
  return TEEC_ERROR_SHORT_BUFFER;
}

// Commands 0, 3 and 4 share one layout: two inputs, an output buffer and
// its length in value a of parameter 3.
TEEC_Result TwoInputsOneOutput(const char* name, uint32_t command,
                               TEEC_Session* session, const uint8_t* input1,
                               uint32_t input1_length, const uint8_t* input2,
                               uint32_t input2_length, uint8_t* output,
                               uint32_t output_length,
                               uint32_t* output_length_out) {
  // Zeroing gives the length slot in params[3] a defined start of 0 instead of leftover stack
  // contents.
  TEEC_Operation operation = {};
  operation.paramTypes = pairing_ta::kTwoInputsOneOutputParamTypes;
  SetMemref(operation.params[0], input1, input1_length);
  SetMemref(operation.params[1], input2, input2_length);
  SetMemref(operation.params[2], output, output_length);
  TEEC_Result result = Invoke(session, command, &operation);
  // Leaves before the length output is written, so the caller's variable keeps its earlier value
  // and should be initialised to 0.
  if (result != TEEC_SUCCESS) return result;
  // The length comes back as a separate value, not in the size field of the output buffer's
  // parameter.
  uint32_t reported = operation.params[3].value.a;
  result = CheckLength(name, &reported, output_length);
  // The pointer may be null for callers that don't require it. An overlong length is stored as 0
  // along with the error.
  if (output_length_out) *output_length_out = reported;
  return result;
}

}  // namespace

extern "C" {

// signature_length_out is optional and so isn't in the null check. A caller that passes null still
// gets the error for an overlong signature but can't learn the length of a valid one.
TEEC_Result tamsel_auth_sign_hash_ecdsa_ca(
    TEEC_Session* session, const uint8_t* input1, uint32_t input1_length,
    const uint8_t* input2, uint32_t input2_length, uint8_t* signature,
    uint32_t signature_length, uint32_t* signature_length_out) {
  constexpr char kName[] = "tamsel_auth_sign_hash_ecdsa_ca";
  // Pointers are checked without regard to their lengths, so a null input is refused even with
  // length 0.
  if (RefuseNull(kName, {session, input1, input2, signature})) {
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  return TwoInputsOneOutput(kName, pairing_ta::kSignHashEcdsa, session, input1,
                            input1_length, input2, input2_length, signature,
                            signature_length, signature_length_out);
}

// With one input the layout moves up a place: the code buffer is parameter 1 and its length is
// value a of parameter 2, which is why TwoInputsOneOutput() can't serve here.
TEEC_Result tamsel_auth_get_pairing_code_ca(TEEC_Session* session,
                                            const uint8_t* input,
                                            uint32_t input_length,
                                            uint8_t* code, uint32_t code_length,
                                            uint32_t* code_length_out) {
  constexpr char kName[] = "tamsel_auth_get_pairing_code_ca";
  if (RefuseNull(kName, {session, input, code})) {
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  TEEC_Operation operation = {};
  operation.paramTypes = pairing_ta::kGetPairingCodeParamTypes;
  SetMemref(operation.params[0], input, input_length);
  SetMemref(operation.params[1], code, code_length);
  TEEC_Result result = Invoke(session, pairing_ta::kGetPairingCode, &operation);
  if (result != TEEC_SUCCESS) return result;
  uint32_t reported = operation.params[2].value.a;
  result = CheckLength(kName, &reported, code_length);
  // Optional here as in the signing wrapper; after an overlong report it receives 0.
  if (code_length_out) *code_length_out = reported;
  return result;
}

// Takes no input data. Its parameters alternate between a buffer and that buffer's length: the
// private blob in 0 and 1, the public key in 2 and 3.
TEEC_Result tamsel_auth_generate_ecc_p256_key_ca(
    TEEC_Session* session, uint8_t* private_blob, uint32_t private_blob_length,
    uint32_t* private_blob_length_out, uint8_t* public_key,
    uint32_t public_key_length, uint32_t* public_key_length_out) {
  constexpr char kName[] = "tamsel_auth_generate_ecc_p256_key_ca";
  // Both length outputs are required, as the caller has no other way to tell how much of each
  // buffer was filled.
  if (RefuseNull(kName, {session, private_blob, private_blob_length_out,
                         public_key, public_key_length_out})) {
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  TEEC_Operation operation = {};
  operation.paramTypes = pairing_ta::kGenerateEccP256KeyParamTypes;
  // Slots 1 and 3 are skipped because they carry the returned lengths; they start at 0 from the
  // initialisation.
  SetMemref(operation.params[0], private_blob, private_blob_length);
  SetMemref(operation.params[2], public_key, public_key_length);
  TEEC_Result result =
      Invoke(session, pairing_ta::kGenerateEccP256Key, &operation);
  if (result != TEEC_SUCCESS) return result;
  uint32_t private_reported = operation.params[1].value.a;
  uint32_t public_reported = operation.params[3].value.a;
  // Both checks run before either output is written, so two overlong lengths give two messages. If
  // the private length fits but the public one is 66 for a 65-byte buffer, the call returns
  // TEEC_ERROR_SHORT_BUFFER and both lengths are 0.
  TEEC_Result private_check =
      CheckLength(kName, &private_reported, private_blob_length);
  TEEC_Result public_check =
      CheckLength(kName, &public_reported, public_key_length);
  // Half a key pair is no key pair.
  result = private_check != TEEC_SUCCESS ? private_check : public_check;
  *private_blob_length_out = result == TEEC_SUCCESS ? private_reported : 0;
  *public_key_length_out = result == TEEC_SUCCESS ? public_reported : 0;
  return result;
}

// Shares the signing command's parameter layout but is stricter about pointers: mmk_length_out
// must be given, and a null one is refused before the command is sent.
TEEC_Result tamsel_auth_get_mmk_ca(TEEC_Session* session, const uint8_t* input1,
                                   uint32_t input1_length,
                                   const uint8_t* input2,
                                   uint32_t input2_length, uint8_t* mmk,
                                   uint32_t mmk_length,
                                   uint32_t* mmk_length_out) {
  constexpr char kName[] = "tamsel_auth_get_mmk_ca";
  if (RefuseNull(kName, {session, input1, input2, mmk, mmk_length_out})) {
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  return TwoInputsOneOutput(kName, pairing_ta::kGetMmk, session, input1,
                            input1_length, input2, input2_length, mmk,
                            mmk_length, mmk_length_out);
}

// Applies the same pointer rules as tamsel_auth_get_mmk_ca(). On success only the first
// *secret_length_out bytes of the buffer are the secret; the rest isn't part of the result.
TEEC_Result tamsel_auth_get_ecdh_secret_ca(
    TEEC_Session* session, const uint8_t* input1, uint32_t input1_length,
    const uint8_t* input2, uint32_t input2_length, uint8_t* secret,
    uint32_t secret_length, uint32_t* secret_length_out) {
  constexpr char kName[] = "tamsel_auth_get_ecdh_secret_ca";
  if (RefuseNull(kName, {session, input1, input2, secret, secret_length_out})) {
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  return TwoInputsOneOutput(kName, pairing_ta::kGetEcdhSecret, session, input1,
                            input1_length, input2, input2_length, secret,
                            secret_length, secret_length_out);
}

}  // extern "C"
