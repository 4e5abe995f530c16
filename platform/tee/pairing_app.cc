// The pairing application: P-256 key generation, ECDSA signatures and ECDH
// secrets over the key blobs it hands out, and pairing codes and MMK values
// derived from the device's pairing secret.

#include <openssl/bytestring.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/mem.h>
#include <openssl/nid.h>
#include <openssl/sha.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/tee/params.h"
#include "platform/tee/settings.h"
#include "platform/tee/trusted_app.h"
#include "tee/common/pairing_ta.h"

namespace tee_standin {
namespace {

constexpr char kPairingSecretFile[] = "pairing_secret.key";
constexpr int kPairingCodeDigits = 6;

// Looked up once, in a static initialisation that C++ makes thread-safe, and never freed, so keys
// and points made in any session share one group object.
const EC_GROUP* P256() {
  static const EC_GROUP* group =
      EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  return group;
}

// Reads back a blob made by GenerateKey. The group has to be passed in because those blobs carry
// no curve parameters. An empty or malformed blob gives null, and the error queue is cleared so
// that the failed parse does not show up in a later, unrelated check on this thread.
bssl::UniquePtr<EC_KEY> ParsePrivateBlob(std::span<const uint8_t> blob) {
  CBS cbs;
  CBS_init(&cbs, blob.data(), blob.size());
  bssl::UniquePtr<EC_KEY> key(EC_KEY_parse_private_key(&cbs, P256()));
  ERR_clear_error();
  // Bytes left over after the key make the whole blob invalid.
  if (!key || CBS_len(&cbs) != 0) return nullptr;
  return key;
}

// Holds no key pairs between calls: GenerateKey hands the private key to the caller as a blob, and
// SignHash and EcdhSecret parse it again each time. The pairing secret is the only state, and only
// PairingCode and Mmk depend on it.
class PairingApp : public TrustedApp {
 public:
  // Without a secret the application still opens and its key commands work, while MacOverInputs
  // refuses. SecretBytes takes a copy, so the vector read from the file has to be wiped
  // separately.
  explicit PairingApp(std::optional<std::vector<uint8_t>> secret) {
    if (secret) secret_ = SecretBytes(*secret);
    if (secret) OPENSSL_cleanse(secret->data(), secret->size());
  }

  TEEC_Result Invoke(uint32_t command, uint32_t param_types,
                     TEEC_Parameter* params) override {
    switch (command) {
      case pairing_ta::kSignHashEcdsa:
        // The types are compared before any parameter is touched, because they decide which member
        // of a TEEC_Parameter is meaningful. A mismatch breaks out to TEEC_ERROR_BAD_PARAMETERS
        // below.
        if (param_types != pairing_ta::kTwoInputsOneOutputParamTypes) break;
        // Zeroed before the work starts, so a failed command reports length 0 instead of whatever
        // the caller left there.
        params[3].value = {};
        return SignHash(params);
      case pairing_ta::kGetPairingCode:
        if (param_types != pairing_ta::kGetPairingCodeParamTypes) break;
        params[2].value = {};
        return PairingCode(params);
      case pairing_ta::kGenerateEccP256Key:
        if (param_types != pairing_ta::kGenerateEccP256KeyParamTypes) break;
        params[1].value = {};
        params[3].value = {};
        return GenerateKey(params);
      case pairing_ta::kGetMmk:
        if (param_types != pairing_ta::kTwoInputsOneOutputParamTypes) break;
        params[3].value = {};
        return Mmk(params);
      case pairing_ta::kGetEcdhSecret:
        if (param_types != pairing_ta::kTwoInputsOneOutputParamTypes) break;
        params[3].value = {};
        return EcdhSecret(params);
      default:
        return TEEC_ERROR_NOT_SUPPORTED;
    }
    return TEEC_ERROR_BAD_PARAMETERS;
  }

 private:
  TEEC_Result SignHash(TEEC_Parameter* params) {
    bssl::UniquePtr<EC_KEY> key = ParsePrivateBlob(InputBytes(params[0]));
    if (!key) return TEEC_ERROR_BAD_FORMAT;
    std::span<const uint8_t> hash = InputBytes(params[1]);
    // ECDSA_size is the upper bound of the DER form, 72 bytes for P-256. Actual signatures are
    // often a byte or two shorter, hence the resize to the reported length below.
    std::vector<uint8_t> signature(ECDSA_size(key.get()));
    unsigned int length = 0;
    if (!ECDSA_sign(0, hash.data(), hash.size(), signature.data(), &length,
                    key.get())) {
      ERR_clear_error();
      return TEEC_ERROR_GENERIC;
    }
    signature.resize(length);
    return WriteWithLength(params[2], params[3], signature);
  }

  TEEC_Result PairingCode(TEEC_Parameter* params) {
    uint8_t mac[SHA256_DIGEST_LENGTH];
    if (!MacOverInputs(InputBytes(params[0]), {}, mac)) {
      return TEEC_ERROR_ITEM_NOT_FOUND;
    }
    // The first four MAC bytes, read big-endian, are reduced to six decimal digits. A MAC starting
    // 00 0F 42 41 gives 1000001, which leaves 1 and becomes "000001"; the zero padding keeps the
    // length fixed.
    uint32_t number = (uint32_t{mac[0]} << 24) | (uint32_t{mac[1]} << 16) |
                      (uint32_t{mac[2]} << 8) | mac[3];
    // The extra byte is for the terminator snprintf writes; it is not copied to the caller.
    char code[kPairingCodeDigits + 1];
    snprintf(code, sizeof(code), "%06u", number % 1000000u);
    return WriteWithLength(
        params[1], params[2],
        {reinterpret_cast<const uint8_t*>(code), kPairingCodeDigits});
  }

  // Each call makes a fresh key, so a caller that retries after TEEC_ERROR_SHORT_BUFFER gets a
  // different pair. Both outputs must come from the same successful call to belong together.
  TEEC_Result GenerateKey(TEEC_Parameter* params) {
    bssl::UniquePtr<EC_KEY> key(EC_KEY_new());
    if (!key || !EC_KEY_set_group(key.get(), P256()) ||
        !EC_KEY_generate_key(key.get())) {
      return TEEC_ERROR_OUT_OF_MEMORY;
    }
    bssl::ScopedCBB cbb;
    uint8_t* der = nullptr;
    size_t der_length = 0;
    // 128 is only the starting capacity, as the CBB grows when needed. Leaving out the parameters
    // shortens the blob, and ParsePrivateBlob supplies the curve instead.
    if (!CBB_init(cbb.get(), 128) ||
        !EC_KEY_marshal_private_key(cbb.get(), key.get(),
                                    EC_PKEY_NO_PARAMETERS) ||
        !CBB_finish(cbb.get(), &der, &der_length)) {
      return TEEC_ERROR_OUT_OF_MEMORY;
    }
    // Copies the encoding, since CBB_finish made der a separate allocation that this method must
    // free.
    SecretBytes blob({der, der_length});
    OPENSSL_free(der);  // Wipes as it frees.

    // An uncompressed point is one tag byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
    uint8_t public_key[65];
    size_t public_length = EC_POINT_point2oct(
        P256(), EC_KEY_get0_public_key(key.get()),
        POINT_CONVERSION_UNCOMPRESSED, public_key, sizeof(public_key), nullptr);
    if (public_length != sizeof(public_key)) return TEEC_ERROR_GENERIC;

    // The private blob goes first. If its buffer is too small the method stops here, and the
    // caller does not yet learn the size needed for the public key.
    TEEC_Result result = WriteWithLength(params[0], params[1], blob.bytes());
    if (result != TEEC_SUCCESS) return result;
    return WriteWithLength(params[2], params[3], public_key);
  }

  TEEC_Result Mmk(TEEC_Parameter* params) {
    uint8_t mac[SHA256_DIGEST_LENGTH];
    if (!MacOverInputs(InputBytes(params[0]), InputBytes(params[1]), mac)) {
      return TEEC_ERROR_ITEM_NOT_FOUND;
    }
    TEEC_Result result = WriteWithLength(params[2], params[3], mac);
    // Reached whether or not the write succeeded, so the stack copy is wiped on both paths.
    OPENSSL_cleanse(mac, sizeof(mac));
    return result;
  }

  TEEC_Result EcdhSecret(TEEC_Parameter* params) {
    bssl::UniquePtr<EC_KEY> key = ParsePrivateBlob(InputBytes(params[0]));
    if (!key) return TEEC_ERROR_BAD_FORMAT;
    std::span<const uint8_t> peer_bytes = InputBytes(params[1]);
    bssl::UniquePtr<EC_POINT> peer(EC_POINT_new(P256()));
    // Decoding also checks that the point lies on the curve, so a peer value that is off it,
    // truncated or empty ends here.
    if (!peer || !EC_POINT_oct2point(P256(), peer.get(), peer_bytes.data(),
                                     peer_bytes.size(), nullptr)) {
      ERR_clear_error();
      return TEEC_ERROR_BAD_PARAMETERS;
    }
    uint8_t secret[32];
    // With no derivation function the result is the raw x coordinate of the shared point, 32 bytes
    // for P-256.
    int length = ECDH_compute_key(secret, sizeof(secret), peer.get(), key.get(),
                                  nullptr);
    if (length != static_cast<int>(sizeof(secret))) {
      ERR_clear_error();
      return TEEC_ERROR_GENERIC;
    }
    TEEC_Result result = WriteWithLength(params[2], params[3], secret);
    OPENSSL_cleanse(secret, sizeof(secret));
    return result;
  }

  // HMAC-SHA256 under the pairing secret of |first|'s length, |first| and
  // |second|; false without a pairing secret.
  bool MacOverInputs(std::span<const uint8_t> first,
                     std::span<const uint8_t> second, uint8_t* mac) {
    if (secret_.empty()) return false;
    // The big-endian length marks where the first input ends. Without it "ab" + "c" and "a" + "bc"
    // would feed the same bytes to the MAC; with it they start with 00 00 00 02 and 00 00 00 01.
    const uint8_t prefix[4] = {static_cast<uint8_t>(first.size() >> 24),
                               static_cast<uint8_t>(first.size() >> 16),
                               static_cast<uint8_t>(first.size() >> 8),
                               static_cast<uint8_t>(first.size())};
    bssl::ScopedHMAC_CTX ctx;
    unsigned int length = 0;
    return HMAC_Init_ex(ctx.get(), secret_.bytes().data(),
                        secret_.bytes().size(), EVP_sha256(), nullptr) &&
           HMAC_Update(ctx.get(), prefix, sizeof(prefix)) &&
           HMAC_Update(ctx.get(), first.data(), first.size()) &&
           HMAC_Update(ctx.get(), second.data(), second.size()) &&
           HMAC_Final(ctx.get(), mac, &length);
  }

  SecretBytes secret_;
};

}  // namespace

// The secret is read here, once per application object, so a changed file affects only
// applications created later.
std::unique_ptr<TrustedApp> CreatePairingApp(const Settings& settings) {
  return std::make_unique<PairingApp>(settings.Read(kPairingSecretFile));
}

}  // namespace tee_standin
