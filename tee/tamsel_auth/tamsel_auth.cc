// The high-level functions: each opens its own context and session under
// mtx, runs one command and closes both again.

#include "tee/tamsel_auth/tamsel_auth.h"

#include <algorithm>

#include "tee/common/pairing_ta.h"
#include "tee/tamsel_auth/print_line.h"

namespace {

using tamsel_auth::PrintLine;

// These are capacities in bytes. A vector is resized to its capacity before the command and cut to
// the reported length afterwards; a longer reported length fails the command.
constexpr size_t kSignatureSize = 139;
constexpr size_t kPairingCodeSize = 8;
constexpr size_t kPrivateKeyBlobSize = 1000;
constexpr size_t kPublicKeySize = 65;
constexpr size_t kMmkSize = 32;
constexpr size_t kEcdhSecretSize = 66;

// Context and session for one high-level call; on failure nothing stays
// open.
TEEC_Result OpenSession(TEEC_Session* session, bool report_init_failure) {
  // The context has to exist before a session can be opened.
  TEEC_Result result = teec_ctx_init();
  if (result != TEEC_SUCCESS) {
    // With the flag false the caller gets the error code but no line is printed, as in
    // GetPairingCodeCA() and GenerateEccP256KeyCA().
    if (report_init_failure) PrintLine("teec_ctx_init failed! %x", result);
    return result;
  }
  uint32_t origin = 0;
  result = teec_open_session(session, &pairing_ta::kUuid, nullptr, &origin);
  if (result != TEEC_SUCCESS) {
    PrintLine("teec_open_session failed! %x %x", result, origin);
    // Callers return at once on failure without calling CloseSession(), so the context must be
    // released here.
    teec_ctx_deinit();
  }
  return result;
}

// Closes in reverse order of opening, since the session depends on the context. Call it only after
// OpenSession() has succeeded.
void CloseSession(TEEC_Session* session) {
  TEEC_CloseSession(session);
  teec_ctx_deinit();
}

// The command wrappers take 32-bit lengths, so a vector must be smaller than 4 GiB for its size to
// be kept.
uint32_t Size32(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(bytes.size());
}

// The wrappers never report more than was offered; this keeps a vector from
// ever growing.
void ShrinkTo(std::vector<uint8_t>* bytes, uint32_t length) {
  // With 139 bytes offered, a length of 70 cuts the vector to 70, while 200 would leave it at 139.
  bytes->resize(std::min<size_t>(bytes->size(), length));
}

// Commands 0, 3 and 4: two inputs, one output pre-sized to |size| and kept
// at that size when the command fails.
using TwoInputCommand = TEEC_Result (*)(TEEC_Session*, const uint8_t*, uint32_t,
                                        const uint8_t*, uint32_t, uint8_t*,
                                        uint32_t, uint32_t*);

// The caller must already hold mtx and have checked that output isn't null.
TEEC_Result RunTwoInputCommand(TwoInputCommand command,
                               const std::vector<uint8_t>& input1,
                               const std::vector<uint8_t>& input2,
                               std::vector<uint8_t>* output, size_t size) {
  TEEC_Session session = {};
  TEEC_Result result = OpenSession(&session, /*report_init_failure=*/true);
  if (result != TEEC_SUCCESS) return result;
  // Sized only once the session is open, so a failed open leaves the caller's vector as it was.
  output->resize(size);
  // Starts at 0 because the wrappers don't write it when a command fails.
  uint32_t length = 0;
  // An empty input vector may have a null data(), which the wrapper refuses with
  // TEEC_ERROR_BAD_PARAMETERS.
  result = command(&session, input1.data(), Size32(input1), input2.data(),
                   Size32(input2), output->data(), Size32(*output), &length);
  // After a failure the vector stays at its full size, for instance 139 bytes for a signature, so
  // its size says nothing about success.
  if (result == TEEC_SUCCESS) ShrinkTo(output, length);
  CloseSession(&session);
  return result;
}

}  // namespace

extern "C" {

// Not recursive: the ...CA functions lock it, and the bool forms must not, because they call a
// ...CA function and would deadlock.
std::mutex mtx;

TEEC_Result SignHashEcdsaCA(const std::vector<uint8_t>& input1,
                            const std::vector<uint8_t>& input2,
                            std::vector<uint8_t>* signature) {
  // Taken before the null check, so the message is printed under the lock too and its text and
  // newline aren't split by another high-level call.
  std::lock_guard lock(mtx);
  if (!signature) {
    PrintLine("SignHashEcdsaCA: null signature ");
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  return RunTwoInputCommand(&tamsel_auth_sign_hash_ecdsa_ca, input1, input2,
                            signature, kSignatureSize);
}

// Drops the error code; callers that need the reason for a failure use SignHashEcdsaCA().
bool SignHashEcdsa(const std::vector<uint8_t>& input1,
                   const std::vector<uint8_t>& input2,
                   std::vector<uint8_t>* signature) {
  return SignHashEcdsaCA(input1, input2, signature) == TEEC_SUCCESS;
}

// Takes a single input, so it can't go through RunTwoInputCommand() and opens and closes its
// session itself.
TEEC_Result GetPairingCodeCA(const std::vector<uint8_t>& input,
                             std::vector<uint8_t>* pairing_code) {
  std::lock_guard lock(mtx);
  if (!pairing_code) {
    PrintLine("GetPairingCodeCA: null pairing_code ");
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  TEEC_Session session = {};
  TEEC_Result result = OpenSession(&session, /*report_init_failure=*/false);
  if (result != TEEC_SUCCESS) return result;
  pairing_code->resize(kPairingCodeSize);
  uint32_t length = 0;
  result = tamsel_auth_get_pairing_code_ca(&session, input.data(),
                                           Size32(input), pairing_code->data(),
                                           Size32(*pairing_code), &length);
  // Runs on failure as well. The length is then still 0, so a failed command leaves the code
  // empty, unlike the two-input functions.
  ShrinkTo(pairing_code, length);
  CloseSession(&session);
  return result;
}

bool GetPairingCode(const std::vector<uint8_t>& input,
                    std::vector<uint8_t>* pairing_code) {
  return GetPairingCodeCA(input, pairing_code) == TEEC_SUCCESS;
}

// Both pointers are checked before anything is opened or resized, so a null public_key leaves the
// private vector unchanged too.
TEEC_Result GenerateEccP256KeyCA(std::vector<uint8_t>* private_key_blob,
                                 std::vector<uint8_t>* public_key) {
  std::lock_guard lock(mtx);
  if (!private_key_blob) {
    PrintLine("GenerateEccP256KeyCA: null private key buffer");
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  if (!public_key) {
    PrintLine("GenerateEccP256KeyCA: null public key buffer");
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  TEEC_Session session = {};
  TEEC_Result result = OpenSession(&session, /*report_init_failure=*/false);
  if (result != TEEC_SUCCESS) return result;
  private_key_blob->resize(kPrivateKeyBlobSize);
  public_key->resize(kPublicKeySize);
  uint32_t private_length = 0;
  uint32_t public_length = 0;
  result = tamsel_auth_generate_ecc_p256_key_ca(
      &session, private_key_blob->data(), Size32(*private_key_blob),
      &private_length, public_key->data(), Size32(*public_key), &public_length);
  // The wrapper gives either two valid lengths or none, so any failure after the session opened
  // empties both vectors.
  ShrinkTo(private_key_blob, private_length);
  ShrinkTo(public_key, public_length);
  CloseSession(&session);
  return result;
}

bool GenerateEccP256Key(std::vector<uint8_t>* private_key_blob,
                        std::vector<uint8_t>* public_key) {
  return GenerateEccP256KeyCA(private_key_blob, public_key) == TEEC_SUCCESS;
}

// A failed command leaves mmk at 32 bytes, so the result must be checked before the vector is
// used.
TEEC_Result GetMmkCA(const std::vector<uint8_t>& input1,
                     const std::vector<uint8_t>& input2,
                     std::vector<uint8_t>* mmk) {
  std::lock_guard lock(mtx);
  if (!mmk) {
    PrintLine("GetMmkCA: null mmk ");
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  return RunTwoInputCommand(&tamsel_auth_get_mmk_ca, input1, input2, mmk,
                            kMmkSize);
}

bool GetMmk(const std::vector<uint8_t>& input1,
            const std::vector<uint8_t>& input2, std::vector<uint8_t>* mmk) {
  return GetMmkCA(input1, input2, mmk) == TEEC_SUCCESS;
}

// The secret may be shorter than its 66-byte capacity: a reported length of 32 leaves a 32-byte
// vector.
TEEC_Result GetEcdhSecretCA(const std::vector<uint8_t>& input1,
                            const std::vector<uint8_t>& input2,
                            std::vector<uint8_t>* secret) {
  std::lock_guard lock(mtx);
  if (!secret) {
    PrintLine("GetEcdhSecretCA: null secret");
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  return RunTwoInputCommand(&tamsel_auth_get_ecdh_secret_ca, input1, input2,
                            secret, kEcdhSecretSize);
}

// On false the vector may still hold 66 bytes, so only true makes its content usable.
bool GetEcdhSecret(const std::vector<uint8_t>& input1,
                   const std::vector<uint8_t>& input2,
                   std::vector<uint8_t>* secret) {
  return GetEcdhSecretCA(input1, input2, secret) == TEEC_SUCCESS;
}

}  // extern "C"
