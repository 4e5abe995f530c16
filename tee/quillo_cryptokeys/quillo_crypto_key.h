// libquillo_cryptokeys_1.0: three named device keys backed by the streaming
// service's trusted application. "DKE" encrypts and decrypts with AES-CBC,
// "DKH" computes HMAC-SHA256, "DKW" wraps and unwraps keys. Operations on
// any of the keys must not overlap in time; the host serialises them.

#ifndef TEE_QUILLO_CRYPTOKEYS_QUILLO_CRYPTO_KEY_H_
#define TEE_QUILLO_CRYPTOKEYS_QUILLO_CRYPTO_KEY_H_

#include <cstdint>
#include <string>
#include <vector>

#define QUILLO_CRYPTOKEYS_EXPORT __attribute__((visibility("default")))

namespace ondrel {

class QUILLO_CRYPTOKEYS_EXPORT QuilloCryptoKey {
 public:
  QuilloCryptoKey(std::string name, std::string origin, std::string id);
  QuilloCryptoKey(const QuilloCryptoKey&) = delete;
  QuilloCryptoKey& operator=(const QuilloCryptoKey&) = delete;
  virtual ~QuilloCryptoKey();

  virtual std::string GetOrigin() const;
  virtual std::string GetName() const;
  virtual std::string GetId() const;

  // "DKE" only. The IV is 16 bytes. Decryption takes whole blocks and
  // removes the PKCS #7 padding; invalid padding fails.
  virtual bool AesCbcDecrypt(const std::string& iv, const std::string& input,
                             std::string* output);
  virtual bool AesCbcEncrypt(const std::string& iv, const std::string& input,
                             std::string* output);

  // "DKW" only. Unwrap takes at least 24 bytes, wrap at least 16; both
  // multiples of 8.
  virtual bool AesKeyUnwrap(const std::string& input, std::string* output);
  virtual bool AesKeyWrap(const std::string& input, std::string* output);

  // "DKH" only. The output is the 32-byte MAC.
  virtual bool HmacSha256(const std::string& input, std::string* output);

  // Makes |raw_key| replace the application's own key in every later
  // operation of this key. An empty key is refused.
  virtual bool ImportRawKey(const std::string& raw_key);

 private:
  // Opens a session, sends the raw key of |raw_key_type| when there is one,
  // runs |command| (which returns its TEEC_Result) and closes the session.
  // Failures are logged with |command_name|.
  template <typename Command>
  bool RunInSession(int raw_key_type, const char* command_name,
                    Command command);

  void WipeRawKey();

  const std::string name_;
  const std::string origin_;
  const std::string id_;
  std::vector<uint8_t> raw_key_;
};

class QUILLO_CRYPTOKEYS_EXPORT QuilloCryptoKeysShlib {
 public:
  // The keys "DKE", "DKH" and "DKW", in that order, or none when the ESN
  // cannot be read. The caller owns them. |argv| is not used.
  static std::vector<QuilloCryptoKey*> CreateCryptoKeys(
      const std::vector<std::string>& argv);
};

}  // namespace ondrel

#endif  // TEE_QUILLO_CRYPTOKEYS_QUILLO_CRYPTO_KEY_H_
