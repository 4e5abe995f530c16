// A fixture for responders that sign with the device identity: the
// factory credential files (an RSA leaf certificate under an intermediate,
// and the leaf key as the TEE stand-in's key blob) in the test's directory,
// and the real TEE signing library over the TEE stand-in.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_DEVICE_CREDENTIALS_TEST_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_DEVICE_CREDENTIALS_TEST_H_

#include <string>

#include "base/functional/callback.h"

#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "certificate/test/scoped_default_credential_files.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "net/cert/test/chain_test_util.h"
#include "platform/tee/test/standin_settings_dir.h"

namespace ondrel::test {

// The DER PKCS #8 PrivateKeyInfo of |key|.
std::string Pkcs8Of(const net::test::TestKey& key);

// Whether |signature| is |key|'s RSA PKCS #1 v1.5 SHA-256 signature of
// |text|.
bool VerifiesRsaSha256(const net::test::TestKey& key, const std::string& text,
                       const std::string& signature);

class DeviceCredentialsTest : public ResponderTest {
 protected:
  // The leaf's common name ends in the BSSID 00:1A:2B:3C:4D:5E.
  DeviceCredentialsTest();
  ~DeviceCredentialsTest() override;

  static void WriteFile(const std::string& path, const std::string& content);

  // Plays a flood of requests made by |make| (from their ids) at once and
  // checks the bound on signings in flight: what lies beyond it is refused
  // before any signature comes back, with one log line naming
  // |request_name|; the rest is answered, and then as many again are taken.
  void ExpectSigningsInFlightBounded(
      base::RepeatingCallback<dock_proto::DockRequest(const std::string& id)>
          make,
      const std::string& request_name);

  base::test::ScopedCommandLine command_line_;
  // The factory files are found at their default paths only.
  base::ScopedEnvironmentVariableOverride cert_env_;
  base::ScopedEnvironmentVariableOverride key_env_;
  base::ScopedEnvironmentVariableOverride chain_env_;
  tee_standin::StandinSettingsDir tee_dir_;
  ScopedDefaultCredentialFiles defaults_;
  const net::test::TestKey leaf_key_{/*rsa=*/true};
  const net::test::TestKey ca_key_;
  std::string leaf_der_;
  std::string intermediate_der_;
};

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_DEVICE_CREDENTIALS_TEST_H_
