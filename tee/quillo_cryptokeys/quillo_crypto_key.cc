/*
 * Runs AES-CBC, AES key wrap and HMAC-SHA256 through the pv_ functions for a key chosen by name.
 * Each operation first checks the key name and sizes, then passes a lambda to RunInSession, which
 * brackets it with pv_init and pv_exit and sets the imported raw key, if there is one, beforehand.
 * The lambda sizes the output just before the call, so a failed check or setup leaves the output
 * unchanged. The raw key stays in memory until it is replaced or the object is destroyed, and is
 * wiped then.
 */
#include "tee/quillo_cryptokeys/quillo_crypto_key.h"

#include <string.h>

#include <utility>

#include "base/logging.h"
#include "tee/quillo_cryptokeys/pkcs7_padding.h"
#include "tee/tee_partavo/tee_partavo.h"

namespace ondrel {
namespace {

constexpr char kEncryptionKeyName[] = "DKE";
constexpr char kHmacKeyName[] = "DKH";
constexpr char kWrappingKeyName[] = "DKW";
constexpr size_t kIvSize = 16;
constexpr size_t kBlockSize = 16;
constexpr size_t kMacSize = 32;
// Key wrap adds one 8-byte check block: 16 bytes wrap to 24, and 24 unwrap to 16.
constexpr size_t kWrapOverhead = 8;

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

uint8_t* Bytes(std::string* text) {
  return reinterpret_cast<uint8_t*>(text->data());
}

}  // namespace

QuilloCryptoKey::QuilloCryptoKey(std::string name, std::string origin,
                                 std::string id)
    : name_(std::move(name)), origin_(std::move(origin)), id_(std::move(id)) {}

QuilloCryptoKey::~QuilloCryptoKey() { WipeRawKey(); }

std::string QuilloCryptoKey::GetOrigin() const { return origin_; }

std::string QuilloCryptoKey::GetName() const { return name_; }

std::string QuilloCryptoKey::GetId() const { return id_; }

// Returns true only if setup and command both give 0. Once pv_init has succeeded, each path out
// calls pv_exit exactly once; after a failed pv_init it is not called. The command name serves
// only the log line.
template <typename Command>
bool QuilloCryptoKey::RunInSession(int raw_key_type, const char* command_name,
                                   Command command) {
  uint32_t result = pv_init();
  if (result != 0) {
    LOG(ERROR) << "pv_init fail, res = " << result;
    return false;
  }
  // The raw key is set again on each run, before the command that needs it; without an imported
  // key this step is skipped.
  if (!raw_key_.empty()) {
    result =
        pv_crypt_set_raw_key(raw_key_type, raw_key_.data(), raw_key_.size());
    if (result != 0) {
      LOG(ERROR) << "pv_crypt_set_raw_key fail, res = " << result;
      pv_exit();
      return false;
    }
  }
  result = command();
  // Comes before the result check so that a failed command also ends the session.
  pv_exit();
  if (result != 0) {
    LOG(ERROR) << command_name << " fail, res = " << result;
    return false;
  }
  return true;
}

bool QuilloCryptoKey::AesCbcDecrypt(const std::string& iv,
                                    const std::string& input,
                                    std::string* output) {
  if (GetName() != kEncryptionKeyName) return false;
  // Empty input passes this check, since 0 is a multiple of 16, but is still turned down later
  // because it holds no padding.
  if (!output || iv.size() != kIvSize || input.size() % kBlockSize != 0) {
    return false;
  }
  bool ran = RunInSession(PV_RAW_KEY_AES_CBC, "pv_aes_cbc_decrypt", [&] {
    output->resize(input.size());
    return pv_aes_cbc_decrypt(Bytes(iv), kIvSize, Bytes(input), input.size(),
                              Bytes(output), output->size());
  });
  if (!ran) return false;
  // Padding that does not check out means the wrong key or altered input:
  // a failure, not plaintext.
  if (!RemovePkcs7Padding(output)) {
    LOG(WARNING) << "Invalid pkcs7 padding";
    return false;
  }
  return true;
}

bool QuilloCryptoKey::AesCbcEncrypt(const std::string& iv,
                                    const std::string& input,
                                    std::string* output) {
  if (GetName() != kEncryptionKeyName) return false;
  if (!output || iv.size() != kIvSize) return false;
  return RunInSession(PV_RAW_KEY_AES_CBC, "pv_aes_cbc_encrypt", [&] {
    // Padding applies even to whole blocks, so 16 input bytes produce 32 bytes of output.
    std::string padded = AddPkcs7Padding(input);
    output->resize(padded.size());
    return pv_aes_cbc_encrypt(Bytes(iv), kIvSize, Bytes(padded), padded.size(),
                              Bytes(output), output->size());
  });
}

bool QuilloCryptoKey::AesKeyUnwrap(const std::string& input,
                                   std::string* output) {
  if (GetName() != kWrappingKeyName) return false;
  // The smallest wrapped form is 24 bytes: two 8-byte blocks of key data plus the check block. The
  // bound also keeps the subtraction below from wrapping around.
  if (!output || input.size() < 24 || input.size() % 8 != 0) return false;
  return RunInSession(PV_RAW_KEY_AES_KWRAP, "pv_aes_kwrap_decrypt", [&] {
    output->resize(input.size() - kWrapOverhead);
    return pv_aes_kwrap_decrypt(Bytes(input),
                                static_cast<uint32_t>(input.size()),
                                Bytes(output), output->size());
  });
}

bool QuilloCryptoKey::AesKeyWrap(const std::string& input,
                                 std::string* output) {
  if (GetName() != kWrappingKeyName) return false;
  // Key wrap works on 8-byte blocks and needs at least two, hence 16 as the minimum.
  if (!output || input.size() < 16 || input.size() % 8 != 0) return false;
  return RunInSession(PV_RAW_KEY_AES_KWRAP, "pv_aes_kwrap_encrypt", [&] {
    output->resize(input.size() + kWrapOverhead);
    return pv_aes_kwrap_encrypt(Bytes(input),
                                static_cast<uint32_t>(input.size()),
                                Bytes(output), output->size());
  });
}

bool QuilloCryptoKey::HmacSha256(const std::string& input,
                                 std::string* output) {
  if (GetName() != kHmacKeyName) return false;
  if (!output) return false;
  // Carries the buffer size into the call and the MAC's length back out, so it must outlive the
  // lambda to be checked afterwards.
  size_t mac_size = kMacSize;
  bool ran = RunInSession(PV_RAW_KEY_HMAC_SHA256, "pv_hmac_sha256", [&] {
    output->resize(kMacSize);
    return pv_hmac_sha256(Bytes(input), input.size(), Bytes(output), &mac_size);
  });
  if (!ran) return false;
  // A shorter MAC would leave part of the output unwritten.
  if (mac_size != kMacSize) {
    LOG(ERROR) << "pv_hmac_sha256 returned a MAC of " << mac_size << " bytes";
    return false;
  }
  return true;
}

// An empty key is refused and leaves the current one in place, because an empty raw_key_ means
// that none was imported.
bool QuilloCryptoKey::ImportRawKey(const std::string& raw_key) {
  if (raw_key.empty()) return false;
  // Wiping comes first because assign may move to a larger buffer and release the old one with the
  // key still in it.
  WipeRawKey();
  raw_key_.assign(raw_key.begin(), raw_key.end());
  return true;
}

void QuilloCryptoKey::WipeRawKey() {
  // explicit_bzero is not optimised away as a plain memset could be. It has to run before clear,
  // which sets the size to 0.
  if (!raw_key_.empty()) explicit_bzero(raw_key_.data(), raw_key_.size());
  raw_key_.clear();
}

}  // namespace ondrel
