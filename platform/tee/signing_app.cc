// The signing application: command 0 signs the bytes of parameter 1 with
// RSA PKCS #1 v1.5 padding under the key in the blob of parameter 0.

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <vector>

#include "platform/tee/key_blob.h"
#include "platform/tee/params.h"
#include "platform/tee/trusted_app.h"
#include "tee/common/signing_ta.h"

namespace tee_standin {
namespace {

// Keeps no state: the key arrives as a blob with each call and is freed when the call returns.
class SigningApp : public TrustedApp {
 public:
  TEEC_Result Invoke(uint32_t command, uint32_t param_types,
                     TEEC_Parameter* params) override {
    if (command != signing_ta::kSignHash) return TEEC_ERROR_NOT_SUPPORTED;
    if (param_types != signing_ta::kSignHashParamTypes)
      return TEEC_ERROR_BAD_PARAMETERS;
    // Cleared before the blob is opened, so the failures below report length 0.
    params[3].value.a = 0;
    params[3].value.b = 0;
    bssl::UniquePtr<RSA> key = OpenDeviceKeyBlob(InputBytes(params[0]));
    if (!key) return TEEC_ERROR_BAD_FORMAT;

    std::span<const uint8_t> data = InputBytes(params[1]);
    std::vector<uint8_t> signature(RSA_size(key.get()));
    size_t length = 0;
    // The raw call pads the data but neither hashes it nor adds a DigestInfo prefix, so the caller
    // must send the complete encoded digest. Padding takes at least 11 bytes: a 2048-bit key
    // accepts at most 256 - 11 = 245 bytes, and longer data ends as TEEC_ERROR_BAD_PARAMETERS.
    if (!RSA_sign_raw(key.get(), &length, signature.data(), signature.size(),
                      data.data(), data.size(), RSA_PKCS1_PADDING)) {
      ERR_clear_error();
      return TEEC_ERROR_BAD_PARAMETERS;
    }
    signature.resize(length);
    return WriteWithLength(params[2], params[3], signature);
  }
};

}  // namespace

std::unique_ptr<TrustedApp> CreateSigningApp() {
  return std::make_unique<SigningApp>();
}

}  // namespace tee_standin
