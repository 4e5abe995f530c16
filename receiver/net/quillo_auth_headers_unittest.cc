/*
 * Exercises QuilloAuthHeaders against credentials written to files and a clock the tests move by
 * hand. The usual path is to install credentials, initialize the manager, build the object and
 * fetch headers while the task loop runs. The cases cover header order and content, reuse and
 * renewal of the signature, a credential change, missing credentials, unfit serial numbers and
 * destruction with a request pending.
 */
#include "receiver/net/quillo_auth_headers.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/simple_test_clock.h"
#include "base/test/task_environment.h"
#include "certificate/test/pem_test_util.h"
#include "gtest/gtest.h"
#include "net/cert/test/chain_test_util.h"
#include "sdk/quillo_auth/client_auth_creds.h"
#include "sdk/quillo_auth/test/factory_credentials_test.h"
#include "service_base/test/fake_device_info_provider.h"

namespace ondrel {
namespace {

using base::test::TaskEnvironment;

const base::Time kStart = base::Time::FromTimeT(1893456000);

// Holds the manager, the fake serial number and the clock that the headers object under test
// depends on. Tests create that object as a local, so it is destroyed before these members, as its
// raw pointers to the manager and the clock require.
class QuilloAuthHeadersTest : public test::FactoryCredentialsTest {
 protected:
  void SetUp() override {
    test::FactoryCredentialsTest::SetUp();
    provider_.serial_number = "SN0042";
    clock_.SetNow(kStart);
  }

  // Installs a device certificate named |name| under two intermediates.
  void InstallCreds(const std::string& name) {
    // Install() returns early once platform credentials are installed, so without this reset a
    // second call would keep the previous certificate.
    PlatformClientAuthCreds::ResetForTesting();
    // The names chain upwards: the leaf is issued by "Inter 1", that by "Inter 2", and that by
    // "Root". No root is written to the file, so the chain header is expected to hold two entries.
    leaf_ =
        net::test::MakeCert(name, "Inter 1", key_, key_, net::test::LeafSpec());
    inter1_ = net::test::MakeCert("Inter 1", "Inter 2", key_, key_,
                                  net::test::CaSpec());
    inter2_ =
        net::test::MakeCert("Inter 2", "Root", key_, key_, net::test::CaSpec());
    // The leaf comes first because ImportCertificate() takes the first certificate as the device's
    // own and the others as its chain.
    Write(defaults_.client_cert,
          test::ToPem(leaf_) + test::ToPem(inter1_) + test::ToPem(inter2_));
    Write(defaults_.client_privkey, "blob");
    PlatformClientAuthCreds::Install();
  }

  std::unique_ptr<QuilloAuthHeaders> MakeHeaders() {
    auto headers = std::make_unique<QuilloAuthHeaders>(&manager_);
    // Set before any request, so the refresh deadline is computed from the test clock from the
    // start.
    headers->SetClockForTesting(&clock_);
    return headers;
  }

  // Turns the asynchronous request into a call that returns its result. The callback writes
  // through a pointer to a local, which stays valid because the loop is run before this method
  // returns. A missing callback fails the expectation and returns null, so callers still have to
  // check the pointer.
  std::unique_ptr<net::HttpRequestHeaders> Get(QuilloAuthHeaders* headers) {
    std::unique_ptr<net::HttpRequestHeaders> result;
    headers->GetAuthHeaders(base::BindOnce(
        [](std::unique_ptr<net::HttpRequestHeaders>* out,
           std::unique_ptr<net::HttpRequestHeaders> in) {
          *out = std::move(in);
        },
        &result));
    env_.RunUntilIdle();
    EXPECT_TRUE(result);
    return result;
  }

  static std::string Header(const net::HttpRequestHeaders& headers,
                            const char* name) {
    // The marker tells a header that is missing from one that is present with an empty value.
    return headers.GetHeader(name).value_or("<absent>");
  }

  // Declared before the manager, which takes its task runner from here; members are constructed in
  // declaration order.
  TaskEnvironment env_{TaskEnvironment::TimeSource::MOCK_TIME};
  ClientAuthManager manager_{nullptr, env_.GetMainThreadTaskRunner()};
  FakeDeviceInfoProvider provider_;
  base::SimpleTestClock clock_;
  const net::test::TestKey key_{/*rsa=*/true};
  std::string leaf_, inter1_, inter2_;
};

TEST_F(QuilloAuthHeadersTest, SixHeadersInOrder) {
  InstallCreds("Dock");
  manager_.Initialize();
  auto builder = MakeHeaders();
  auto headers = Get(builder.get());
  ASSERT_TRUE(headers);

  std::vector<std::string> names;
  for (const auto& entry : headers->headers()) names.push_back(entry.key);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "QUILLO-SERIAL-NUM", "QUILLO-SIGNATURE-TIME",
                       "QUILLO-SESSION-ID", "QUILLO-SIGNATURE", "QUILLO-CERT",
                       "QUILLO-CERT-CHAIN"}));
  EXPECT_EQ(Header(*headers, "QUILLO-SERIAL-NUM"), "SN0042");
  EXPECT_EQ(Header(*headers, "QUILLO-SIGNATURE-TIME"), "1893456000");
  EXPECT_EQ(Header(*headers, "QUILLO-SESSION-ID"), "0");
  // The decoded signature has 39 bytes: 4 for "sig:", then 35 for the DigestInfo, which is a
  // 15-byte prefix and the 20-byte SHA-1 digest.
  std::string signature;
  ASSERT_TRUE(
      base::Base64Decode(Header(*headers, "QUILLO-SIGNATURE"), &signature));
  // The fake TEE answers "sig:" and the SHA-1 DigestInfo of the text.
  EXPECT_EQ(signature.size(), 4u + 35u);
  EXPECT_EQ(signature.substr(0, 4), "sig:");
  EXPECT_EQ(Header(*headers, "QUILLO-CERT"), base::Base64Encode(leaf_));
  EXPECT_EQ(Header(*headers, "QUILLO-CERT-CHAIN"),
            base::Base64Encode(inter1_) + ";" + base::Base64Encode(inter2_));
}

TEST_F(QuilloAuthHeadersTest, SignatureReusedUntilTheDeadline) {
  // The deadline is two hours after the first signature, compared with a strict less-than: 119
  // minutes is still inside, 120 is not. A clock set back a day is also before the deadline, so
  // the old signature stays.
  struct Case {
    const char* label;
    base::TimeDelta advance;  // From the first signature.
    bool new_signature;
  } const kCases[] = {
      {"within two hours", base::TimeDelta::FromMinutes(119), false},
      {"exactly at the deadline", base::TimeDelta::FromHours(2), true},
      {"after the deadline", base::TimeDelta::FromHours(3), true},
      {"clock moved back a day", -base::TimeDelta::FromDays(1), false},
  };
  InstallCreds("Dock");
  manager_.Initialize();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // Each case restarts the clock and builds a new object, so no cached signature carries over
    // from the case before.
    clock_.SetNow(kStart);
    auto builder = MakeHeaders();
    auto first = Get(builder.get());
    clock_.SetNow(kStart + c.advance);
    auto second = Get(builder.get());
    ASSERT_TRUE(first && second);
    // The signed text contains the time, so signing again at another time gives a different
    // signature.
    const bool changed = Header(*first, "QUILLO-SIGNATURE") !=
                         Header(*second, "QUILLO-SIGNATURE");
    EXPECT_EQ(changed, c.new_signature);
    // A reused signature keeps its original time. For the three-hour case the expected value is
    // 1893456000 + 10800 = 1893466800.
    const base::Time signed_at = c.new_signature ? clock_.Now() : kStart;
    EXPECT_EQ(Header(*second, "QUILLO-SIGNATURE-TIME"),
              std::to_string(signed_at.ToTimeT()));
  }
}

TEST_F(QuilloAuthHeadersTest, CredentialChangeDropsTheCache) {
  InstallCreds("Dock");
  manager_.Initialize();
  auto builder = MakeHeaders();
  auto first = Get(builder.get());

  // Also overwrites leaf_, so the later comparison is against the new certificate.
  InstallCreds("Dock 2");
  base::test::ScopedLogCapture log;
  manager_.Initialize();
  // Lets any posted notification arrive before the log is checked.
  env_.RunUntilIdle();
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO, "Clearing cached auth headers."));
  // Five seconds is far below the two-hour interval, so a new signature time can only come from
  // the cleared cache, not from expiry.
  clock_.Advance(base::TimeDelta::FromSeconds(5));
  auto second = Get(builder.get());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Header(*second, "QUILLO-SIGNATURE-TIME"), "1893456005");
  EXPECT_EQ(Header(*second, "QUILLO-CERT"), base::Base64Encode(leaf_));
  EXPECT_NE(Header(*first, "QUILLO-CERT"), Header(*second, "QUILLO-CERT"));
}

TEST_F(QuilloAuthHeadersTest, WithoutCredentialsSignatureIsEmptyAndRetried) {
  manager_.Initialize();  // Nothing installed.
  auto builder = MakeHeaders();
  // The clock stands still between the two rounds. The first failure has already moved the
  // deadline two hours ahead, so the second error line shows that an empty signature is retried
  // regardless of it.
  for (int request = 0; request < 2; ++request) {
    base::test::ScopedLogCapture log;
    auto headers = Get(builder.get());
    ASSERT_TRUE(headers);
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                             "Unable to update signature header"));
    EXPECT_EQ(Header(*headers, "QUILLO-SIGNATURE"), "");
    EXPECT_EQ(Header(*headers, "QUILLO-SIGNATURE-TIME"), "");
    EXPECT_EQ(Header(*headers, "QUILLO-CERT"), "");
    EXPECT_EQ(Header(*headers, "QUILLO-CERT-CHAIN"), "");
  }
}

TEST_F(QuilloAuthHeadersTest, SerialNumberUnfitForAHeaderIsLeftOut) {
  InstallCreds("Dock");
  manager_.Initialize();
  // The last value needs its explicit length of 3, since a NUL would otherwise end the string
  // after "S".
  for (const std::string& serial :
       {std::string("SN\r\n1"), std::string("SN\n"), std::string("S\0N", 3)}) {
    provider_.serial_number = serial;
    auto builder = MakeHeaders();
    base::test::ScopedLogCapture log;
    auto headers = Get(builder.get());
    ASSERT_TRUE(headers);
    EXPECT_FALSE(headers->GetHeader("QUILLO-SERIAL-NUM"));
    // Five is the full set of six without the serial number.
    EXPECT_EQ(headers->headers().size(), 5u);
    EXPECT_NE(Header(*headers, "QUILLO-SIGNATURE"), "");
    EXPECT_EQ(log.CountContaining("Serial number holds NUL, CR or LF"), 1u);
  }
}

TEST_F(QuilloAuthHeadersTest, NoCallbackAfterDestruction) {
  InstallCreds("Dock");
  manager_.Initialize();
  auto builder = MakeHeaders();
  bool called = false;
  builder->GetAuthHeaders(base::BindOnce(
      [](bool* called, std::unique_ptr<net::HttpRequestHeaders>) {
        *called = true;
      },
      &called));
  // Destroyed before the loop runs, so the pending continuation finds its weak pointer invalid and
  // the callback is dropped unrun.
  builder.reset();
  env_.RunUntilIdle();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace ondrel
