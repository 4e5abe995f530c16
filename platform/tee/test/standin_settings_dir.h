// Test support: a temporary settings directory for the TEE stand-in, named
// in TEE_STANDIN_DIR while the object lives, with random device keys.

#ifndef PLATFORM_TEE_TEST_STANDIN_SETTINGS_DIR_H_
#define PLATFORM_TEE_TEST_STANDIN_SETTINGS_DIR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tee_standin {

class StandinSettingsDir {
 public:
  // Writes fresh random streaming keys, a pairing secret and |esn|.
  explicit StandinSettingsDir(const std::string& esn = "ESN-TEST-0001");
  StandinSettingsDir(const StandinSettingsDir&) = delete;
  StandinSettingsDir& operator=(const StandinSettingsDir&) = delete;
  ~StandinSettingsDir();

  void Write(const std::string& name, const std::vector<uint8_t>& bytes);
  void Remove(const std::string& name);

  const std::vector<uint8_t>& cbc_key() const { return cbc_key_; }
  const std::vector<uint8_t>& hmac_key() const { return hmac_key_; }
  const std::vector<uint8_t>& wrap_key() const { return wrap_key_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<uint8_t> cbc_key_;
  std::vector<uint8_t> hmac_key_;
  std::vector<uint8_t> wrap_key_;
};

std::vector<uint8_t> RandomBytes(size_t size);

// A fresh RSA key of |bits| as PKCS #8 DER.
std::vector<uint8_t> GenerateRsaPkcs8(int bits);

}  // namespace tee_standin

#endif  // PLATFORM_TEE_TEST_STANDIN_SETTINGS_DIR_H_
