// The streaming application: AES-CBC without padding, HMAC-SHA256 and
// RFC 3394 key wrap under the device's streaming keys, the ESN, and raw keys
// that replace the device's own for the rest of the session.

#include <openssl/aes.h>
#include <openssl/hmac.h>
#include <openssl/mem.h>
#include <openssl/sha.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/tee/params.h"
#include "platform/tee/settings.h"
#include "platform/tee/trusted_app.h"
#include "tee/common/streaming_ta.h"

namespace tee_standin {
namespace {

// Indexed by key type number, so the order has to follow streaming_ta::KeyType.
constexpr const char* kKeyFiles[streaming_ta::kKeyTypeCount] = {
    "streaming_cbc.key", "streaming_hmac.key", "streaming_wrap.key"};
constexpr char kEsnFile[] = "streaming_esn";
constexpr size_t kAesBlock = 16;

bool IsAesKeySize(size_t size) {
  return size == 16 || size == 24 || size == 32;
}

// Two sets of keys live here, the device's from files and the raw ones set by command. Cbc, Hmac,
// Wrap and Unwrap all choose between them through Key(). Raw keys belong to this object, so
// another session starts again with the device's keys.
class StreamingApp : public TrustedApp {
 public:
  explicit StreamingApp(const Settings& settings) {
    for (uint32_t type = 0; type < streaming_ta::kKeyTypeCount; ++type) {
      // A missing file leaves that slot empty and the application still opens; only commands
      // needing that key then fail with TEEC_ERROR_ITEM_NOT_FOUND. The vector is wiped because
      // SecretBytes made its own copy.
      if (auto bytes = settings.Read(kKeyFiles[type])) {
        device_keys_[type] = SecretBytes(*bytes);
        OPENSSL_cleanse(bytes->data(), bytes->size());
      }
    }
    esn_ = settings.Read(kEsnFile);
  }

  TEEC_Result Invoke(uint32_t command, uint32_t param_types,
                     TEEC_Parameter* params) override {
    switch (command) {
      case streaming_ta::kAesCbcEncrypt:
      case streaming_ta::kAesCbcDecrypt:
        // As in the other cases, a type mismatch leaves the switch for TEEC_ERROR_BAD_PARAMETERS,
        // before any parameter is read.
        if (param_types != streaming_ta::kAesCbcParamTypes) break;
        return Cbc(params, command == streaming_ta::kAesCbcEncrypt);
      case streaming_ta::kHmacSha256:
        if (param_types != streaming_ta::kOneInOneOutParamTypes) break;
        return Hmac(params);
      case streaming_ta::kAesKwrapEncrypt:
      case streaming_ta::kAesKwrapDecrypt:
        if (param_types != streaming_ta::kOneInOneOutParamTypes) break;
        return command == streaming_ta::kAesKwrapEncrypt ? Wrap(params)
                                                         : Unwrap(params);
      case streaming_ta::kGetEsn:
        if (param_types != streaming_ta::kGetEsnParamTypes) break;
        return Esn(params);
      case streaming_ta::kSetRawKey:
        if (param_types != streaming_ta::kSetRawKeyParamTypes) break;
        return SetRawKey(params);
      default:
        return TEEC_ERROR_NOT_SUPPORTED;
    }
    return TEEC_ERROR_BAD_PARAMETERS;
  }

 private:
  // The session's raw key of |type| when one was set, else the device's.
  const SecretBytes& Key(streaming_ta::KeyType type) const {
    // Emptiness is what marks a raw key as not set, which is why SetRawKey must refuse an empty
    // one.
    return raw_keys_[type].empty() ? device_keys_[type] : raw_keys_[type];
  }

  // An AES key schedule for |type|; false when there is no usable key.
  bool AesKey(streaming_ta::KeyType type, bool decrypt, AES_KEY* aes) const {
    const std::vector<uint8_t>& key = Key(type).bytes();
    // Key files are not checked when loaded, so a device key of the wrong length is caught here
    // and looks the same as a missing one to the caller.
    if (!IsAesKeySize(key.size())) return false;
    unsigned bits = static_cast<unsigned>(key.size() * 8);
    // Both functions return 0 on success.
    return (decrypt ? AES_set_decrypt_key(key.data(), bits, aes)
                    : AES_set_encrypt_key(key.data(), bits, aes)) == 0;
  }

  TEEC_Result Cbc(TEEC_Parameter* params, bool encrypt) {
    std::span<const uint8_t> iv = InputBytes(params[0]);
    std::span<const uint8_t> input = InputBytes(params[1]);
    // There is no padding, so input must be whole blocks: 32 bytes pass and 20 are refused. Zero
    // bytes also pass and give an empty output.
    if (iv.size() != kAesBlock || input.size() % kAesBlock != 0) {
      return TEEC_ERROR_BAD_PARAMETERS;
    }
    AES_KEY aes;
    if (!AesKey(streaming_ta::kAesCbcKey, !encrypt, &aes))
      return TEEC_ERROR_ITEM_NOT_FOUND;
    // AES_cbc_encrypt updates the IV as it goes, so it works on a copy and the caller's buffer
    // stays unchanged.
    uint8_t ivec[kAesBlock];
    std::memcpy(ivec, iv.data(), kAesBlock);
    std::vector<uint8_t> output(input.size());
    if (!input.empty()) {
      AES_cbc_encrypt(input.data(), output.data(), input.size(), &aes, ivec,
                      encrypt ? AES_ENCRYPT : AES_DECRYPT);
    }
    // The expanded schedule is as sensitive as the key it came from.
    OPENSSL_cleanse(&aes, sizeof(aes));
    TEEC_Result result = WriteOutput(params[2], output);
    // When decrypting, this buffer holds plaintext, so it is wiped even if the caller's buffer was
    // too small.
    OPENSSL_cleanse(output.data(), output.size());
    return result;
  }

  TEEC_Result Hmac(TEEC_Parameter* params) {
    const std::vector<uint8_t>& key = Key(streaming_ta::kHmacSha256Key).bytes();
    if (key.empty()) return TEEC_ERROR_ITEM_NOT_FOUND;
    std::span<const uint8_t> input = InputBytes(params[0]);
    uint8_t mac[SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), key.size(), input.data(), input.size(),
              mac, &length)) {
      return TEEC_ERROR_GENERIC;
    }
    return WriteOutput(params[1], {mac, length});
  }

  TEEC_Result Wrap(TEEC_Parameter* params) {
    std::span<const uint8_t> input = InputBytes(params[0]);
    // RFC 3394 works on 8-byte units and needs at least two of them, hence 16 bytes as the
    // minimum.
    if (input.size() < 16 || input.size() % 8 != 0) {
      return TEEC_ERROR_BAD_PARAMETERS;
    }
    AES_KEY aes;
    if (!AesKey(streaming_ta::kAesKwrapKey, false, &aes))
      return TEEC_ERROR_ITEM_NOT_FOUND;
    // Wrapping adds one 8-byte integrity block, so a 16-byte key becomes 24 bytes.
    std::vector<uint8_t> output(input.size() + 8);
    int length =
        AES_wrap_key(&aes, nullptr, output.data(), input.data(), input.size());
    OPENSSL_cleanse(&aes, sizeof(aes));
    if (length != static_cast<int>(output.size())) return TEEC_ERROR_GENERIC;
    return WriteOutput(params[1], output);
  }

  TEEC_Result Unwrap(TEEC_Parameter* params) {
    std::span<const uint8_t> input = InputBytes(params[0]);
    // The smallest wrapped value is the 16-byte minimum plus the 8-byte integrity block.
    if (input.size() < 24 || input.size() % 8 != 0) {
      return TEEC_ERROR_BAD_PARAMETERS;
    }
    AES_KEY aes;
    // Unwrapping runs AES backwards and so needs the decryption schedule, unlike Wrap.
    if (!AesKey(streaming_ta::kAesKwrapKey, true, &aes))
      return TEEC_ERROR_ITEM_NOT_FOUND;
    std::vector<uint8_t> output(input.size() - 8);
    int length = AES_unwrap_key(&aes, nullptr, output.data(), input.data(),
                                input.size());
    OPENSSL_cleanse(&aes, sizeof(aes));
    TEEC_Result result = TEEC_ERROR_SECURITY;  // Integrity check failed.
    // A failed check returns -1, which never equals the output size. Nothing is written to the
    // caller then, and the buffer is wiped on both paths.
    if (length == static_cast<int>(output.size())) {
      result = WriteOutput(params[1], output);
    }
    OPENSSL_cleanse(output.data(), output.size());
    return result;
  }

  TEEC_Result Esn(TEEC_Parameter* params) {
    if (!esn_) return TEEC_ERROR_ITEM_NOT_FOUND;
    // Works on a copy so esn_ stays as read. Line ends left by a text editor are dropped and a
    // terminator is added: a file holding "AB1\r\n" is returned as four bytes, "AB1" and the NUL,
    // and the reported size counts that NUL.
    std::vector<uint8_t> text(*esn_);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    text.push_back('\0');
    return WriteOutput(params[0], text);
  }

  TEEC_Result SetRawKey(TEEC_Parameter* params) {
    uint32_t type = params[0].value.a;
    std::span<const uint8_t> key = InputBytes(params[1]);
    // The type comes from the caller and indexes raw_keys_ below, so its range has to be checked
    // first.
    if (type >= streaming_ta::kKeyTypeCount || key.empty()) {
      return TEEC_ERROR_BAD_PARAMETERS;
    }
    // HMAC takes a key of any length, so only the two AES types are held to the AES sizes.
    if (type != streaming_ta::kHmacSha256Key && !IsAesKeySize(key.size())) {
      return TEEC_ERROR_BAD_PARAMETERS;
    }
    // The move assignment wipes an earlier raw key of this type before replacing it.
    raw_keys_[type] = SecretBytes(key);
    return TEEC_SUCCESS;
  }

  SecretBytes device_keys_[streaming_ta::kKeyTypeCount];
  SecretBytes raw_keys_[streaming_ta::kKeyTypeCount];
  std::optional<std::vector<uint8_t>> esn_;
};

}  // namespace

std::unique_ptr<TrustedApp> CreateStreamingApp(const Settings& settings) {
  return std::make_unique<StreamingApp>(settings);
}

}  // namespace tee_standin
