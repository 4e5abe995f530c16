/*
 * Signs bytes by sending a key blob and the data to the signing application in the TEE. SignHash
 * wraps SignHashCA, which under one mutex initialises the shared context, opens a session, hands
 * it to quillo_auth_sign_hash_ca, then closes the session before finalising the context. The
 * low-level call works on a session its caller opened and takes no lock, so that caller handles
 * context, session and serialisation.
 */
#include "tee/quillo_auth/quillo_auth.h"

#include <mutex>

#include "absl/strings/str_format.h"
#include "base/logging.h"
#include "tee/common/signing_ta.h"

namespace {

constexpr size_t kSignatureBufferSize = 512;

// Every SignHashCA initialises and finalises the one teec_ctx, so two of
// them must never overlap. Constant-initialised; nothing to tear down.
constinit std::mutex g_signing_mutex;

}  // namespace

std::string ToHexStr(int value) {
  // The cast keeps the 32-bit pattern, so -1 prints as 0xffffffff.
  return absl::StrFormat("0x%08x", static_cast<uint32_t>(value));
}

extern "C" {

TEEC_Result quillo_auth_sign_hash_ca(TEEC_Session* session, const uint8_t* key,
                                     uint32_t key_length, const uint8_t* data,
                                     uint32_t data_length, uint8_t* signature,
                                     uint32_t signature_length,
                                     uint32_t* signature_length_out) {
  TEEC_Operation operation = {};
  operation.paramTypes = signing_ta::kSignHashParamTypes;
  operation.params[0].tmpref.buffer = const_cast<uint8_t*>(key);
  operation.params[0].tmpref.size = key_length;
  operation.params[1].tmpref.buffer = const_cast<uint8_t*>(data);
  operation.params[1].tmpref.size = data_length;
  operation.params[2].tmpref.buffer = signature;
  operation.params[2].tmpref.size = signature_length;
  uint32_t origin = 0;
  TEEC_Result result =
      TEEC_InvokeCommand(session, signing_ta::kSignHash, &operation, &origin);
  if (result != TEEC_SUCCESS) {
    LOG(ERROR) << "TEEC_InvokeCommand failed! Error: " << ToHexStr(result)
               << ", origin: " << ToHexStr(origin);
  }
  // Read even after a failed call: the operation starts zeroed, so this stays 0 unless something
  // fills it in.
  uint32_t reported = operation.params[3].value.a;
  // A signature beyond the buffer offered fails the call, which then reports
  // length 0.
  if (reported > signature_length) {
    LOG(ERROR) << "Signature length " << reported << " exceeds the buffer of "
               << signature_length << " bytes";
    reported = 0;
    // Replaces only a success; an earlier error code from the call is kept.
    if (result == TEEC_SUCCESS) result = TEEC_ERROR_SHORT_BUFFER;
  }
  if (signature_length_out) *signature_length_out = reported;
  return result;
}

TEEC_Result SignHashCA(const std::vector<uint8_t>& key,
                       const std::vector<uint8_t>& data,
                       std::vector<uint8_t>* signature) {
  std::lock_guard lock(g_signing_mutex);
  TEEC_Result result = teec_ctx_init();
  if (result != TEEC_SUCCESS) {
    LOG(ERROR) << "teec_ctx_init failed! Error: " << ToHexStr(result);
    return result;
  }
  TEEC_Session session = {};
  uint32_t origin = 0;
  result = teec_open_session(&session, &signing_ta::kUuid, nullptr, &origin);
  if (result != TEEC_SUCCESS) {
    LOG(ERROR) << "teec_open_session failed! Error: " << ToHexStr(result)
               << ", origin: " << ToHexStr(origin);
    // With no session open, only the context needs undoing.
    teec_ctx_deinit();
    return result;
  }
  // The call writes into this memory, so the vector needs its full size beforehand; 512 is also
  // the limit the reported length is checked against.
  signature->resize(kSignatureBufferSize);
  uint32_t signature_length = 0;
  result = quillo_auth_sign_hash_ca(
      &session, key.data(), static_cast<uint32_t>(key.size()), data.data(),
      static_cast<uint32_t>(data.size()), signature->data(),
      static_cast<uint32_t>(signature->size()), &signature_length);
  // Drops the unused tail: a 256-byte signature shrinks the vector from 512 to 256, and a reported
  // 0 empties it.
  signature->resize(signature_length);
  TEEC_CloseSession(&session);
  teec_ctx_deinit();
  return result;
}

bool SignHash(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
              std::vector<uint8_t>* signature) {
  TEEC_Result result = SignHashCA(key, data, signature);
  if (result != TEEC_SUCCESS) {
    LOG(ERROR) << "SignHash failed with TEE error: " << ToHexStr(result);
    return false;
  }
  return true;
}

}  // extern "C"
