#include "iot_services/usb_dock/responders/test/device_credentials_test.h"

#include <openssl/bytestring.h>
#include <openssl/digest.h>
#include <openssl/evp.h>
#include <openssl/mem.h>

#include <vector>

#include "base/check.h"
#include "base/files/file_util.h"
#include "certificate/credential_files.h"
#include "certificate/test/pem_test_util.h"
#include "platform/tee/tee_standin_control.h"
#include "sdk/quillo_auth/client_auth_creds.h"
#include "sdk/quillo_auth/quillo_auth.h"

namespace ondrel::test {

std::string Pkcs8Of(const net::test::TestKey& key) {
  bssl::ScopedCBB cbb;
  uint8_t* der = nullptr;
  size_t size = 0;
  CHECK(CBB_init(cbb.get(), 0));
  CHECK(EVP_marshal_private_key(cbb.get(), key.key.get()));
  CHECK(CBB_finish(cbb.get(), &der, &size));
  std::string pkcs8(reinterpret_cast<char*>(der), size);
  OPENSSL_free(der);
  return pkcs8;
}

bool VerifiesRsaSha256(const net::test::TestKey& key, const std::string& text,
                       const std::string& signature) {
  bssl::ScopedEVP_MD_CTX ctx;
  return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                              key.key.get()) &&
         EVP_DigestVerify(
             ctx.get(), reinterpret_cast<const uint8_t*>(signature.data()),
             signature.size(), reinterpret_cast<const uint8_t*>(text.data()),
             text.size()) == 1;
}

DeviceCredentialsTest::DeviceCredentialsTest()
    : cert_env_(kClientCertEnv),
      key_env_(kClientPrivKeyEnv),
      chain_env_(kClientCertChainEnv) {
  defaults_.PointAt(temp_dir_.GetPath());
  PlatformClientAuthCreds::ResetForTesting();
  QuilloAuth::ResetForTesting();
  tee_standin::Reset();
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kQuilloAuthPathOverrideSwitch, QUILLO_AUTH_LIBRARY_PATH);

  leaf_der_ = net::test::MakeCert("Dock 001A2B3C4D5E", "Intermediate",
                                  leaf_key_, ca_key_, net::test::LeafSpec());
  intermediate_der_ = net::test::MakeCert("Intermediate", "Root", ca_key_,
                                          ca_key_, net::test::CaSpec());
  WriteFile(defaults_.client_cert, ToPem(leaf_der_));
  WriteFile(defaults_.client_cert_chain, ToPem(intermediate_der_));
  const std::string pkcs8 = Pkcs8Of(leaf_key_);
  const std::vector<uint8_t> blob = tee_standin::MakeDeviceKeyBlob(
      std::vector<uint8_t>(pkcs8.begin(), pkcs8.end()));
  WriteFile(defaults_.client_privkey, std::string(blob.begin(), blob.end()));
}

DeviceCredentialsTest::~DeviceCredentialsTest() {
  PlatformClientAuthCreds::ResetForTesting();
  QuilloAuth::ResetForTesting();
}

// static
void DeviceCredentialsTest::WriteFile(const std::string& path,
                                      const std::string& content) {
  CHECK(base::WriteFile(base::FilePath(path), content));
}

}  // namespace ondrel::test
