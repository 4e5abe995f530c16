#include "platform/tee/test/standin_settings_dir.h"

#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/evp.h>
#include <openssl/mem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/tee/tee_standin_control.h"

namespace tee_standin {

std::vector<uint8_t> RandomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  RAND_bytes(bytes.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> GenerateRsaPkcs8(int bits) {
  bssl::UniquePtr<RSA> rsa(RSA_new());
  bssl::UniquePtr<BIGNUM> e(BN_new());
  BN_set_word(e.get(), RSA_F4);
  if (!RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr)) abort();
  bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
  // Takes a reference of its own, so both smart pointers still release theirs.
  EVP_PKEY_set1_RSA(key.get(), rsa.get());
  bssl::ScopedCBB cbb;
  uint8_t* der = nullptr;
  size_t length = 0;
  if (!CBB_init(cbb.get(), 0) ||
      !EVP_marshal_private_key(cbb.get(), key.get()) ||
      !CBB_finish(cbb.get(), &der, &length)) {
    abort();
  }
  // CBB_finish handed the buffer over, so it is copied and then freed with OPENSSL_free.
  std::vector<uint8_t> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

StandinSettingsDir::StandinSettingsDir(const std::string& esn)
    : cbc_key_(RandomBytes(16)),
      hmac_key_(RandomBytes(32)),
      wrap_key_(RandomBytes(16)) {
  // mkdtemp replaces the X characters in place, which needs a writable array.
  char pattern[] = "/tmp/tee_standin_XXXXXX";
  if (!mkdtemp(pattern)) abort();
  path_ = pattern;
  Write("streaming_cbc.key", cbc_key_);
  Write("streaming_hmac.key", hmac_key_);
  Write("streaming_wrap.key", wrap_key_);
  Write("streaming_esn", std::vector<uint8_t>(esn.begin(), esn.end()));
  Write("pairing_secret.key", RandomBytes(32));
  // Comes last, so the variable does not name a directory that is still being filled.
  setenv(kSettingsDirVariable, path_.c_str(), 1);
}

StandinSettingsDir::~StandinSettingsDir() {
  unsetenv(kSettingsDirVariable);
  // With an error code argument, remove_all reports failure there and does not throw a filesystem
  // error from the destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

void StandinSettingsDir::Write(const std::string& name,
                               const std::vector<uint8_t>& bytes) {
  std::ofstream file(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void StandinSettingsDir::Remove(const std::string& name) {
  // A name that is not there is no error; the call just returns false.
  std::filesystem::remove(path_ + "/" + name);
}

}  // namespace tee_standin
