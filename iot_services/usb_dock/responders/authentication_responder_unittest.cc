/*
 * Drives the responder through a router with test credentials and checks its replies, its log
 * lines and the stored cloud device id. Most tests call Create(), deliver a request and wait for
 * the reply, because signing finishes later; refusals are taken without waiting. A fixed UUID
 * generator makes the cloud device id predictable where a test compares it. The BSSID and PEM
 * helpers are tested on their own at the end, without the fixture.
 */
#include "iot_services/usb_dock/responders/authentication_responder.h"

#include <memory>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/test/scoped_log_capture.h"
#include "base/uuid.h"
#include "certificate/test/pem_test_util.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/test/device_credentials_test.h"
#include "net/cert/test/chain_test_util.h"
#include "net/cert/x509_certificate.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using test::Describe;
using test::VendorRequest;
using test::VendorResponseOf;
using ::testing::Contains;

// Replaces the random UUID in the id's seed, so that the resulting hash is a constant.
constexpr char kFixedUuid[] = "12345678-9abc-4def-8123-456789abcdef";
// The cloud device id made from kFixedUuid with no failed generations.
constexpr char kFixedCloudId[] = "7B20B76B831C49D6FEC74855B84CBD28";

// A null nonce leaves the field unset. The sequence number is 7 throughout, which is where the
// "/7" in the described replies comes from.
dock_proto::DockRequest AuthRequest(const std::string& id,
                                    const std::string* nonce) {
  dock_proto::DovrelDockRequest inner;
  dock_proto::AuthenticationRequest* request =
      inner.mutable_authentication_request();
  if (nonce) request->set_nonce(*nonce);
  return VendorRequest(id, 7, inner);
}

class AuthenticationResponderTest : public test::DeviceCredentialsTest {
 protected:
  // The responder goes first, while the router and the pref factory it was given still exist; then
  // the tasks it left behind are run. The UUID generator is global state and is put back so that
  // it cannot leak into later tests.
  ~AuthenticationResponderTest() override {
    responder_.reset();
    env_.RunUntilIdle();
    base::Uuid::SetGeneratorForTesting(nullptr);
  }

  void Create() {
    responder_ = std::make_unique<AuthenticationResponder>(
        router_.get(), &sys_info_, &pref_factory_);
  }

  // Registers the two prefs that GetOrCreateCloudDeviceId reads, so that it can be called without
  // a responder.
  std::unique_ptr<PrefService> CloudIdPrefs() {
    auto registry = base::MakeRefCounted<PrefRegistry>();
    registry->RegisterString(kCloudDeviceIdPref, "");
    registry->RegisterInteger(kFailedCloudDeviceIdGenerationsPref, 0);
    return pref_factory_.Create(registry);
  }

  FakeQuilloSysInfo sys_info_;
  std::unique_ptr<AuthenticationResponder> responder_;
};

// Checks the reply's fields, and then verifies the signature against the exact text expected for
// each nonce, which pins the order and the commas of the signed text.
TEST_F(AuthenticationResponderTest, SignsTheIdBssidAndNonce) {
  // Must be in place before Create(), since the constructor makes the id.
  base::Uuid::SetGeneratorForTesting(
      [] { return base::Uuid::ParseLowercase(kFixedUuid); });
  Create();
  const std::string kChain =
      test::ToPem(leaf_der_) + "|" + test::ToPem(intermediate_der_);
  const std::string nonce = "n0nce";
  // The length is given because a plain C string would end at the NUL and lose "cd".
  const std::string nul_nonce("ab\0cd", 5);
  struct Case {
    const char* name;
    dock_proto::DockRequest request;
    std::string signed_text;
  };
  const Case kCases[] = {
      {"nonce", AuthRequest("a", &nonce),
       std::string(kFixedCloudId) + ",00:1A:2B:3C:4D:5E,n0nce"},
      {"nonce cut at its NUL", AuthRequest("a", &nul_nonce),
       std::string(kFixedCloudId) + ",00:1A:2B:3C:4D:5E,ab"},
      {"no nonce", AuthRequest("a", nullptr),
       std::string(kFixedCloudId) + ",00:1A:2B:3C:4D:5E,"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    Deliver(c.request);
    const dock_proto::DockResponse reply = WaitForResponse();
    EXPECT_EQ(Describe(reply), "a/7:REQUEST_SUCCESS");
    const dock_proto::AuthenticationResponse response =
        VendorResponseOf(reply).authentication_response();
    EXPECT_EQ(response.cloud_device_id(), kFixedCloudId);
    EXPECT_EQ(response.bssid(), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(response.certificate_chain(), kChain);
    std::string signature;
    ASSERT_TRUE(base::Base64Decode(response.signature(), &signature));
    // An RSA signature is as long as the modulus: 256 bytes for a 2048-bit key.
    EXPECT_EQ(signature.size(), 256u);
    // The reply does not carry the signed text, so the test rebuilds it; a nonce of "ab", NUL,
    // "cd" has to verify as just "ab".
    EXPECT_TRUE(test::VerifiesRsaSha256(leaf_key_, c.signed_text, signature));
    EXPECT_THAT(testing_support::LogLines(log),
                Contains("INFO: Before signing."));
    EXPECT_THAT(testing_support::LogLines(log),
                Contains("INFO: After signing."));
  }
}

TEST_F(AuthenticationResponderTest, UndecodableRequests) {
  Create();
  // Through the router such requests never reach the responder.
  std::vector<dock_proto::DockResponse> replies =
      Exchange(test::BrokenVendorRequest("b", 1));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Describe(replies[0]),
            "b/1:REQUEST_FAILED:Dock cannot handle this type of request.");

  // Has no vendor request at all, so it fails the handler's first check, before any unpacking.
  dock_proto::DockRequest status;
  status.set_request_id("s");
  status.set_sequence_number(2);
  status.mutable_status_request();
  for (const dock_proto::DockRequest& request :
       {test::ForeignVendorRequest("s", 2), test::BrokenVendorRequest("s", 2),
        status}) {
    base::test::ScopedLogCapture log;
    // Called directly to get past the router. The refusal is sent before the handler returns, so
    // the reply can be taken at once.
    responder_->HandleAuthenticationRequest(request);
    replies = TakeResponses();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Describe(replies[0]),
              "s/2:REQUEST_FAILED:Error parsing AuthenticationRequest.");
    EXPECT_THAT(testing_support::LogLines(log),
                Contains("WARNING: Error parsing AuthenticationRequest."));
  }
}

TEST_F(AuthenticationResponderTest, WithoutKeyTheSignatureIsEmpty) {
  // Deleted before Create(), so that the responder finds no key from the start.
  base::DeleteFile(base::FilePath(defaults_.client_privkey));
  Create();
  const std::string nonce = "x";
  Deliver(AuthRequest("k", &nonce));
  const dock_proto::DockResponse reply = WaitForResponse();
  EXPECT_EQ(Describe(reply), "k/7:REQUEST_SUCCESS");
  EXPECT_EQ(VendorResponseOf(reply).authentication_response().signature(), "");
}

TEST_F(AuthenticationResponderTest, FailedDeliveryIsLogged) {
  Create();
  // Leaves the send open, so that the test can complete it as a failure itself.
  set_auto_ack(false);
  const std::string nonce = "x";
  // The control byte in the id shows that the log line holds its escaped form, the four characters
  // \x01.
  Deliver(AuthRequest("d\x01", &nonce));
  WaitForResponse();
  // Starts after the reply has gone out, so it captures just what the failed send logs.
  base::test::ScopedLogCapture log;
  connector_.CompleteOldestSend(false);
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("WARNING: The AuthenticationResponse message failed to "
                       "send. request_id=d\\x01, sequence_number=7"));
}

// The reply is not awaited before the responder goes, so a signature that arrives later must meet
// an invalidated weak pointer.
TEST_F(AuthenticationResponderTest, NothingIsSentAfterDestruction) {
  Create();
  const std::string nonce = "x";
  Deliver(AuthRequest("gone", &nonce));
  // Joins the signing thread; its answer is dropped.
  responder_.reset();
  EXPECT_TRUE(TakeResponses().empty());
}

TEST_F(AuthenticationResponderTest, SigningsInFlightAreBounded) {
  Create();
  // The shared check makes its own requests by id. The name passed last is the one the responder
  // gives its SigningLimit.
  ExpectSigningsInFlightBounded(base::BindRepeating([](const std::string& id) {
                                  const std::string nonce = "x";
                                  return AuthRequest(id, &nonce);
                                }),
                                "authentication");
}

// Goes through three stages: the function alone, which stores nothing; a first responder, which
// makes and stores the id; and a second one, which must keep it although the generator has
// changed.
TEST_F(AuthenticationResponderTest, CloudDeviceIdIsMadeOnceAndKept) {
  base::Uuid::SetGeneratorForTesting(
      [] { return base::Uuid::ParseLowercase(kFixedUuid); });
  {
    std::unique_ptr<PrefService> prefs = CloudIdPrefs();
    EXPECT_EQ(GetOrCreateCloudDeviceId(prefs.get()), kFixedCloudId);
    // The same UUID now ends in "3" instead of "0" in the seed, which is enough to change the
    // whole id.
    prefs->SetInteger(kFailedCloudDeviceIdGenerationsPref, 3);
    EXPECT_EQ(GetOrCreateCloudDeviceId(prefs.get()),
              "11B233E4AAF0FF1C877DC79DAD360CBB");
    // The function leaves storing to its callers.
    EXPECT_EQ(prefs->GetString(kCloudDeviceIdPref), "");
    prefs->SetString(kCloudDeviceIdPref, "stored");
    EXPECT_EQ(GetOrCreateCloudDeviceId(prefs.get()), "stored");
    // Both prefs go back to their defaults, so that the responder created next has to make its id
    // with a failure count of 0.
    prefs->SetString(kCloudDeviceIdPref, "");
    prefs->SetInteger(kFailedCloudDeviceIdGenerationsPref, 0);
  }

  Create();
  // Committed at construction, not 10 s later.
  env_.RunUntilIdle();
  // Looks at the file itself, since a pref held only in memory would not survive a restart.
  EXPECT_NE(PrefFileText().find(kFixedCloudId), std::string::npos);

  // A new device id generator changes nothing once an id is stored.
  base::Uuid::SetGeneratorForTesting([] {
    // Swaps the first digit, giving "02345678-...", so an id made anew would differ from
    // kFixedCloudId.
    return base::Uuid::ParseLowercase("0" + std::string(kFixedUuid + 1));
  });
  // Create() alone would build the new responder before the assignment destroys the old one, and
  // the two would overlap.
  responder_.reset();
  Create();
  const std::string nonce = "x";
  Deliver(AuthRequest("c", &nonce));
  EXPECT_EQ(VendorResponseOf(WaitForResponse())
                .authentication_response()
                .cloud_device_id(),
            kFixedCloudId);
}

// The names cover both accepted lengths, 12 and 17, kept letter case, a name of several words, and
// the two errors. "Dock 0123456789" has a last word of 10 characters, and "Dock " has an empty
// one.
TEST(GetBssidFromCertificateTest, CommonNames) {
  const net::test::TestKey key;
  struct Case {
    const char* common_name;
    std::string bssid;
    const char* error;
  };
  const Case kCases[] = {
      {"Dock 001A2B3C4D5E", "00:1A:2B:3C:4D:5E", nullptr},
      {"Dock 001a2b3c4d5e", "00:1a:2b:3c:4d:5e", nullptr},
      {"Dock 00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e", nullptr},
      {"A B 0123456789AB", "01:23:45:67:89:AB", nullptr},
      {"Dock", "", "Unexpected cert common name format, can't find BSSID"},
      {"Dock 0123456789", "", "Incorrect BSSID length in cert common name"},
      {"Dock ", "", "Incorrect BSSID length in cert common name"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.common_name);
    const std::string der = net::test::MakeCert(c.common_name, "CA", key, key,
                                                net::test::LeafSpec());
    auto certificate = net::X509Certificate::CreateFromDERCertChain({der});
    ASSERT_TRUE(certificate);
    base::test::ScopedLogCapture log;
    EXPECT_EQ(GetBssidFromCertificate(certificate), c.bssid);
    if (c.error) {
      EXPECT_THAT(testing_support::LogLines(log),
                  Contains(std::string("ERROR: ") + c.error));
    } else {
      // A usable name must log nothing at all.
      EXPECT_TRUE(log.records().empty());
    }
  }
  // No certificate is treated like a name without a space.
  EXPECT_EQ(GetBssidFromCertificate(nullptr), "");
}

TEST(EncodeCertificatePemTest, LinesOf64) {
  struct Case {
    std::string der;
    std::string pem;
  };
  const std::string k64(64, 'A');  // base64 of 48 zero bytes
  // 48 bytes are 16 groups of three and fill one line exactly, so no blank line may follow. The
  // 49th byte starts a new group, padded to "AA==", on a second line.
  const Case kCases[] = {
      {"", ""},
      {std::string(48, '\0'),
       "-----BEGIN CERTIFICATE-----\n" + k64 + "\n-----END CERTIFICATE-----\n"},
      {std::string(49, '\0'), "-----BEGIN CERTIFICATE-----\n" + k64 +
                                  "\nAA==\n-----END CERTIFICATE-----\n"},
      {"\xff",
       "-----BEGIN CERTIFICATE-----\n/w==\n-----END CERTIFICATE-----\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EncodeCertificatePem(c.der), c.pem);
  }
}

}  // namespace
}  // namespace ondrel
