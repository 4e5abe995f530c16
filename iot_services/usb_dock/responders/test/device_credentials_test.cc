#include "iot_services/usb_dock/responders/test/device_credentials_test.h"

#include <openssl/bytestring.h>
#include <openssl/digest.h>
#include <openssl/evp.h>
#include <openssl/mem.h>

#include <vector>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "certificate/credential_files.h"
#include "certificate/test/pem_test_util.h"
#include "gmock/gmock.h"
#include "iot_services/usb_dock/responders/signing_limit.h"
#include "platform/tee/tee_standin_control.h"
#include "sdk/quillo_auth/client_auth_creds.h"
#include "sdk/quillo_auth/quillo_auth.h"
#include "testing/log_lines.h"

namespace ondrel::test {

// Marshals into a growing buffer; CBB_finish hands that buffer to the caller, so it is copied into
// the string and then freed with OPENSSL_free.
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

// No padding is set, so RSA's default, PKCS #1 v1.5, applies. Only a result of 1 counts as a
// match; a setup failure gives false as well.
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
  // These objects outlive a test, so they are reset here and in the destructor to keep one test's
  // credentials out of the next.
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

// The body runs before the members are destroyed, so the resets happen while the overrides and the
// TEE directory are still in place.
DeviceCredentialsTest::~DeviceCredentialsTest() {
  PlatformClientAuthCreds::ResetForTesting();
  QuilloAuth::ResetForTesting();
}

// static
void DeviceCredentialsTest::WriteFile(const std::string& path,
                                      const std::string& content) {
  CHECK(base::WriteFile(base::FilePath(path), content));
}

// With a limit of 8 the flood is 11 requests, f0 to f10: f8, f9 and f10 are refused and the first
// eight are signed.
void DeviceCredentialsTest::ExpectSigningsInFlightBounded(
    base::RepeatingCallback<dock_proto::DockRequest(const std::string& id)>
        make,
    const std::string& request_name) {
  const size_t kMax = SigningLimit::kMaxInFlight;
  const size_t kFlood = kMax + 3;
  base::test::ScopedLogCapture log;
  for (size_t i = 0; i < kFlood; ++i) {
    Deliver(make.Run("f" + base::NumberToString(i)));
  }
  auto describe = [](const dock_proto::DockResponse& reply) {
    return reply.id() + ":" + dock_proto::ResponseType_Name(reply.type()) +
           (reply.has_status_message() ? ":" + reply.status_message() : "");
  };
  std::vector<std::string> refused;
  // Reads the connector directly. TakeResponses would run the pending tasks, letting signatures
  // finish, and would mark the refusals as taken.
  for (const dock_proto::DockResponse& reply : connector_.SentResponses()) {
    refused.push_back(describe(reply));
  }
  const std::string busy =
      std::string(":REQUEST_FAILED:") + SigningLimit::kBusyMessage;
  EXPECT_EQ(refused,
            (std::vector<std::string>{"f8" + busy, "f9" + busy, "f10" + busy}));
  // One line for the burst.
  EXPECT_EQ(testing_support::FragmentsLogged(log, {"Refusing"}),
            std::vector<std::string>{"Refusing"});
  EXPECT_THAT(testing_support::LogLines(log),
              ::testing::Contains("WARNING: Refusing the " + request_name +
                                  " request: 8 are being signed (0 more "
                                  "refused since the last such line)"));

  // Waits for all 11, because the refusals were only looked at above and are still counted as
  // fresh.
  const std::vector<dock_proto::DockResponse> replies =
      WaitForResponses(kFlood);
  // The refusals come first, so the reply to f0 is at index 3. The size check keeps a short list
  // from being read past its end.
  for (size_t i = 0; i < kMax && refused.size() + i < replies.size(); ++i) {
    EXPECT_EQ(describe(replies[refused.size() + i]),
              "f" + base::NumberToString(i) + ":REQUEST_SUCCESS");
  }
  // Every slot came back with its reply.
  for (size_t i = 0; i < kMax; ++i) {
    // These eight fit only if the first eight released their slots.
    Deliver(make.Run("a" + base::NumberToString(i)));
  }
  for (const dock_proto::DockResponse& reply : WaitForResponses(kMax)) {
    // Drops the "a" and its single digit, so the order of the replies does not matter.
    EXPECT_EQ(describe(reply).substr(2), ":REQUEST_SUCCESS");
  }
}

}  // namespace ondrel::test
