/*
 * Tests the manager together with the signers it creates: remembering the first certificate,
 * signing, failing to sign, and verifying the device certificate. Tests install fake factory
 * credentials where they need them, create a manager, call Initialize() and work with GetSigner().
 * Most managers sign on the main thread's runner under mock time, so draining the task environment
 * completes a signature; two use the manager's own thread. Logs, metrics and prefs show the side
 * effects.
 */
#include "sdk/quillo_auth/client_auth_manager.h"

#include <optional>
#include <string>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/simple_test_clock.h"
#include "base/test/task_environment.h"
#include "certificate/credential_files.h"
#include "certificate/credential_prefs.h"
#include "certificate/device_cert_verifier.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"
#include "certificate/test/pem_test_util.h"
#include "gtest/gtest.h"
#include "sdk/quillo_auth/test/factory_credentials_test.h"
#include "iot_services/metrics/fake_metrics_recorder.h"
#include "net/cert/test/chain_test_util.h"
#include "sdk/quillo_auth/client_auth_creds.h"
#include "sdk/quillo_auth/quillo_auth.h"

namespace ondrel {
namespace {

using base::test::TaskEnvironment;

using test::ToPem;

// Counts the notifications, so a test can tell one from none or several.
class CountingObserver : public ClientAuthManager::Observer {
 public:
  void OnCredsChanged() override { ++calls; }
  int calls = 0;
};

// Supplies credentials, a pref service and a synchronous signing helper. Clock-dependent code is
// driven by advancing the mock time.
class ClientAuthManagerTest : public test::FactoryCredentialsTest {
 protected:
  // Device certificate named |name| and a key blob |blob| installed as the
  // process credentials.
  std::string InstallCreds(const std::string& name, const std::string& blob) {
    // Installation takes effect once per process, so a second call in the same test needs the old
    // credentials cleared first.
    PlatformClientAuthCreds::ResetForTesting();
    // Self-signed: |name| is both subject and issuer, with one key for both. The DER form is
    // returned so that tests can compare it with what the signer or the prefs hold.
    const std::string der = net::test::MakeCert(name, name, key_, key_,
                                                net::test::LeafSpec());
    EXPECT_TRUE(base::WriteFile(base::FilePath(defaults_.client_cert),
                                ToPem(der)));
    EXPECT_TRUE(
        base::WriteFile(base::FilePath(defaults_.client_privkey), blob));
    PlatformClientAuthCreds::Install();
    return der;
  }

  std::unique_ptr<PrefService> CreatePrefs() {
    factory_.emplace();
    // The same file on each call, so a second pref service in a test reads what the first one
    // wrote, as after a restart.
    factory_->SetUserPrefsFile(dir_.GetPath().Append("prefs.json"),
                               env_.GetMainThreadTaskRunner());
    auto registry = base::MakeRefCounted<PrefRegistry>();
    RegisterPkcs8RsaPrivateKeyPref(registry.get());
    RegisterCertificatePrefs(registry.get());
    return factory_->Create(registry);
  }

  std::string Sign(ClientAuthSigner* signer, uint16_t algorithm) {
    std::optional<std::string> result;
    signer->SignWithAlgorithm(
        algorithm, "data",
        base::BindOnce([](std::optional<std::string>* out,
                          const std::string& s) { *out = s; },
                       &result));
    // Draining the main thread is enough because callers sign on it, or on a thread that has
    // already stopped. A running signing thread needs a RunLoop, as in
    // SignsThroughTheSigningThread.
    env_.RunUntilIdle();
    EXPECT_TRUE(result.has_value());
    // Keeps a callback that never ran apart from one that delivered an empty signature.
    return result.value_or("<no callback>");
  }

  TaskEnvironment env_{TaskEnvironment::TimeSource::MOCK_TIME};
  std::optional<PrefServiceFactory> factory_;
  const net::test::TestKey key_{/*rsa=*/true};
};

// Runs two managers one after the other over the same pref file with different device
// certificates; the first certificate must survive.
TEST_F(ClientAuthManagerTest, FirstCertificateIsStoredOnce) {
  const std::string first = InstallCreds("First", "blob");
  {
    auto prefs = CreatePrefs();
    base::test::ScopedLogCapture log;
    ClientAuthManager manager(prefs.get(), env_.GetMainThreadTaskRunner());
    manager.Initialize();
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "Old certificate is empty."));
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                             "Storing the certificate first used by the "
                             "device."));
    EXPECT_EQ(prefs->GetString(kOldDeviceCertificatePref),
              base::Base64Encode(first));
    // Lets the pref write reach the file before this service goes away and the next one reads it.
    env_.RunUntilIdle();
  }
  InstallCreds("Second", "blob");
  auto prefs = CreatePrefs();
  base::test::ScopedLogCapture log;
  ClientAuthManager manager(prefs.get(), env_.GetMainThreadTaskRunner());
  manager.Initialize();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Read old certificate from prefs."));
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO, "Old certificate already exists"));
  // Still the first certificate, although the process credentials are now "Second".
  EXPECT_EQ(prefs->GetString(kOldDeviceCertificatePref),
            base::Base64Encode(first));
  env_.RunUntilIdle();
}

TEST_F(ClientAuthManagerTest, SignsThroughTheSigningThread) {
  const std::string der = InstallCreds("Dock", "blob");
  FakeMetricsRecorder recorder;
  // No task runner, so the manager starts its own thread; null prefs mean that no certificate is
  // remembered.
  ClientAuthManager manager(nullptr);
  manager.Initialize();
  auto signer = manager.GetSigner();
  EXPECT_EQ(signer->device_cert_der(), der);
  std::optional<std::string> result;
  base::RunLoop run_loop;
  signer->SignWithAlgorithm(
      0x0401, "data",
      base::BindOnce(
          [](std::optional<std::string>* out, base::OnceClosure quit,
             const std::string& s) {
            *out = s;
            std::move(quit).Run();
          },
          &result, run_loop.QuitClosure()));
  // The signature is made on another thread and its callback is posted back here, so the test has
  // to wait for the quit closure.
  run_loop.Run();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), 4u + 51u);  // "sig:" + SHA-256 DigestInfo
}

TEST_F(ClientAuthManagerTest, NoCredentials) {
  CountingObserver observer;
  ClientAuthManager manager(nullptr, env_.GetMainThreadTaskRunner());
  manager.AddObserver(&observer);
  manager.Initialize();
  env_.RunUntilIdle();
  // Observers are told even when Initialize() finds no credentials.
  EXPECT_EQ(observer.calls, 1);

  // Opened after Initialize(), so only messages from the signing calls below are counted.
  base::test::ScopedLogCapture log;
  auto signer = manager.GetSigner();
  auto warnings = [&] {
    int count = 0;
    for (const auto& record : log.records()) {
      count += record.message == "No private key, hence empty signature.";
    }
    return count;
  };
  EXPECT_EQ(Sign(signer.get(), 0x0401), "");
  EXPECT_EQ(Sign(signer.get(), 0x0401), "");
  // Mock time stood still between the two calls, so they share one warning; 1100 ms later the
  // one-second limit has passed and a second warning appears. Each call still gets its callback.
  EXPECT_EQ(warnings(), 1);
  env_.FastForwardBy(base::Milliseconds(1100));
  EXPECT_EQ(Sign(signer.get(), 0x0401), "");
  EXPECT_EQ(warnings(), 2);
  manager.RemoveObserver(&observer);
}

TEST_F(ClientAuthManagerTest, TeeFailureGivesEmptySignatureAndEvent) {
  // The key object is still imported, so signing takes the path through SSLPrivateKey and fails
  // there. Unlike a missing key, this records an event, and the success histogram is left out.
  InstallCreds("Dock", "");  // The fake library refuses an empty blob.
  FakeMetricsRecorder recorder;
  ClientAuthManager manager(nullptr, env_.GetMainThreadTaskRunner());
  manager.Initialize();
  EXPECT_EQ(Sign(manager.GetSigner().get(), 0x0401), "");
  EXPECT_EQ(recorder.events(),
            std::vector<std::string>{"Quillo.Sign.Error.SignatureEmpty"});
  for (const auto& sample : recorder.samples()) {
    EXPECT_NE(sample.name,
              "Quillo.ClientAuthSigner.SignWithAlgorithm.TimeInMs");
  }
}

// The inner scope destroys the manager and stops its signing thread, while |signer| keeps the key
// and the task runner by reference. The callback must still run, with an empty signature.
TEST_F(ClientAuthManagerTest, SignerOutlivingItsManagerStillAnswers) {
  InstallCreds("Dock", "blob");
  base::scoped_refptr<ClientAuthSigner> signer;
  {
    ClientAuthManager manager(nullptr);
    manager.Initialize();
    signer = manager.GetSigner();
  }
  EXPECT_EQ(Sign(signer.get(), 0x0401), "");
}

// Acts as both the source and the list and accepts every chain, so revocation cannot be what fails
// a case that uses it.
class AcceptingRevocationList : public RevocationList,
                                public RevocationListSource {
 public:
  bool CheckRevocation(const net::DecodedCertList&, base::Time) const override {
    return true;
  }
  const RevocationList* GetRevocationList() override { return this; }
};

TEST_F(ClientAuthManagerTest, CheckDeviceCert) {
  AcceptingRevocationList revocation;
  struct Case {
    const char* label;
    time_t now;
    RevocationListSource* source;
    bool checked;
    QuilloCertError result;
    // In the first case the check returns before verifying, so the result keeps its initial
    // ERR_UNEXPECTED. The other two use the same self-signed certificate: without a list the CRL
    // error is reported first, and with one the chain fails because it does not lead to a device
    // root.
    const char* event;  // Null: none.
  } const kCases[] = {
      {"clock not set", 1420070400 /* 2015-01-01 */, &revocation, false,
       QuilloCertError::ERR_UNEXPECTED, nullptr},
      {"no revocation list", 1893456000 /* 2030-01-01 */, nullptr, true,
       QuilloCertError::ERR_CRL_INVALID, "Quillo.Auth.Error.CRLInvalid"},
      {"not from the device roots", 1893456000, &revocation, true,
       QuilloCertError::ERR_CERTS_VERIFY_GENERIC,
       "Quillo.Auth.Error.CertVerificationFailed"},
  };
  InstallCreds("Dock", "blob");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // A new manager per case gives a new signer, whose cert_checked() starts out false.
    ClientAuthManager manager(nullptr, env_.GetMainThreadTaskRunner());
    manager.Initialize();
    auto signer = manager.GetSigner();
    base::SimpleTestClock clock;
    clock.SetNow(base::Time::FromTimeT(c.now));
    signer->SetClockForTesting(&clock);
    // Created per case, so the exact comparison of events sees only this check.
    FakeMetricsRecorder recorder;
    base::test::ScopedLogCapture log;

    signer->CheckDeviceCert(c.source);

    EXPECT_EQ(signer->cert_checked(), c.checked);
    EXPECT_EQ(signer->verification_result(), c.result);
    if (c.event) {
      EXPECT_EQ(recorder.events(), std::vector<std::string>{c.event});
      EXPECT_TRUE(log.Contains(
          logging::LOGGING_ERROR,
          "Quillo certificate verification: " +
              QuilloCertErrorToString(static_cast<int32_t>(c.result))));
    } else {
      EXPECT_TRUE(recorder.events().empty());
      // A skipped check leaves neither an event nor a log line.
      EXPECT_EQ(log.CountContaining("Quillo certificate verification"), 0u);
    }
  }
}

}  // namespace
}  // namespace ondrel
