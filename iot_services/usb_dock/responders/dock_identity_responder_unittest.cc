/*
 * Checks how DockIdentityResponder answers a dock identity request: the identity fields taken from
 * system information and properties, and the headers that go with them, above all a signed token.
 * The fixture holds fakes for the clock, the system information and the preferences; a test sets
 * these up, calls Create(), may push a configuration, then sends a request and blocks until the
 * reply comes. Small helpers build the request and the configuration on the way in, and on the way
 * out take the token apart and verify its signature. The responder keeps a token between requests,
 * so tests that need a new one mostly push a lifetime of zero and move the clock on by a second.
 */
#include "iot_services/usb_dock/responders/dock_identity_responder.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/simple_test_clock.h"
#include "certificate/credential_prefs.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/authentication_responder.h"
#include "iot_services/usb_dock/responders/dcs_manager.h"
#include "iot_services/usb_dock/responders/dcs_responder.h"
#include "iot_services/usb_dock/responders/test/device_credentials_test.h"
#include "protos/receiver_configuration.pb.h"
#include "sdk/quillo_auth/jwt_builder.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using receiver::proto::ApplicationConfig;
using receiver::proto::BaseConfiguration;
using receiver::proto::WhitelistInfo;
using test::Describe;
using test::VendorRequest;
using test::VendorResponseOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Below 2147483647, so the JSON parser gives it back as an integer. It also has ten digits, which
// OversizedClaimsAreRefused relies on when it computes the length of the written claims.
constexpr int64_t kStart = 1700000000;  // 2023-11-14, seconds since 1970
constexpr char kJwtHeader[] = "QUILLO-JWT";

// Turns the URL alphabet back into the standard one and restores the padding that
// base::Base64Decode expects. A text of 6 characters gets two "=", one of 7 gets one; the outer "%
// 4" makes a text of 8 get none instead of four. A failed decode fails the test but still returns,
// so the caller goes on with whatever bytes there are.
std::string DecodeBase64Url(std::string text) {
  std::replace(text.begin(), text.end(), '-', '+');
  std::replace(text.begin(), text.end(), '_', '/');
  text.append((4 - text.size() % 4) % 4, '=');
  std::string bytes;
  EXPECT_TRUE(base::Base64Decode(text, &bytes)) << text;
  return bytes;
}

// Text that is not a JSON dictionary fails the test and gives an empty dictionary, so later
// lookups find nothing instead of dereferencing an empty optional.
base::Value::Dict JsonDict(const std::string& json) {
  std::optional<base::Value::Dict> dict = base::JSONReader::ReadDict(json);
  EXPECT_TRUE(dict) << json;
  return dict ? std::move(*dict) : base::Value::Dict();
}

// A token taken apart.
struct Jwt {
  base::Value::Dict header;
  base::Value::Dict claims;
  // The first two parts still encoded and joined by a dot, because the signature covers that text
  // and not the decoded JSON.
  std::string signing_input;
  std::string signature;

  // Reads a time claim whatever number type the parser chose: 1700000000 arrives as an integer,
  // while 3847483647, the largest lifetime added to kStart, arrives as a double. A missing claim
  // gives -1. A claim that is present must be a number, since GetDouble() stops the program on
  // other types.
  int64_t Claim(const char* name) const {
    const base::Value* value = claims.Find(name);
    if (!value) return -1;
    // Beyond the range of an integer value the parser gives a double.
    return value->is_int() ? value->GetInt()
                           : static_cast<int64_t>(value->GetDouble());
  }
};

Jwt Decode(const std::string& token) {
  // Empty parts are kept and nothing is trimmed, so a token with an empty signature still counts
  // as three parts and a stray space is not hidden.
  const std::vector<std::string> parts = base::SplitString(
      token, ".", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  EXPECT_EQ(parts.size(), 3u) << token;
  if (parts.size() != 3) return {};
  return {JsonDict(DecodeBase64Url(parts[0])),
          JsonDict(DecodeBase64Url(parts[1])), parts[0] + "." + parts[1],
          DecodeBase64Url(parts[2])};
}

dock_proto::DockRequest IdentityRequest(const std::string& id,
                                        uint64_t seq = 3) {
  // Calling the mutable accessor is what marks the identity request as present; the message has no
  // fields to fill in here. The default sequence number 3 is the one
  // DockIdentityResponderTest::Request() looks for in the reply.
  dock_proto::DovrelDockRequest inner;
  inner.mutable_dock_identity_request();
  return VendorRequest(id, seq, inner);
}

// What App() puts into the whitelisting information of an application. A null pointer or an empty
// optional leaves the protobuf field unset, which differs from setting it: an expiry of 0 is a
// real lifetime of zero, no expiry leaves the default of one day. The pointers are borrowed until
// App() has copied the text, so a template built at run time has to stay alive for that call.
struct Whitelist {
  const char* claim_set_template = nullptr;
  std::optional<int32_t> expiry_seconds;
  bool include_cert = false;
  const char* private_data = nullptr;
};

ApplicationConfig App(const std::string& app_id, const Whitelist& whitelist) {
  ApplicationConfig app;
  app.set_app_id(app_id);
  // Makes the whitelisting information present even if no member of the argument is set. An
  // application entirely without it is a different case, which WhichPushConfiguresTheToken builds
  // by hand.
  WhitelistInfo* info = app.mutable_whitelist_info();
  if (whitelist.claim_set_template) {
    info->set_claim_set_template(whitelist.claim_set_template);
  }
  if (whitelist.expiry_seconds) {
    info->set_expiry_seconds(*whitelist.expiry_seconds);
  }
  if (whitelist.include_cert) {
    info->add_whitelisting_flags(WhitelistInfo::INCLUDE_CERT_IN_JWT);
  }
  if (whitelist.private_data) info->set_private_data(whitelist.private_data);
  return app;
}

BaseConfiguration Configuration(const std::vector<ApplicationConfig>& apps) {
  BaseConfiguration config;
  config.mutable_device_configuration()->set_platform_settings("{}");
  for (const ApplicationConfig& app : apps) *config.add_application_configs() = app;
  return config;
}

// A wall clock that moves one second at every reading.
class SteppingClock : public base::Clock {
 public:
  explicit SteppingClock(base::Time start) : now_(start) {}
  // Steps before it returns, so the first reading is one second after the start. The member is
  // mutable because Now() is const in base::Clock.
  base::Time Now() const override {
    now_ += base::Seconds(1);
    return now_;
  }

 private:
  mutable base::Time now_;
};

// Gives the responder a fixed time, known system information and a preference store, on top of the
// router, connector, keys and certificates of the base fixture. The constructor does not create
// the responder: a test first arranges what must be in place, such as a removed key file or a
// stored preference, and then calls Create().
class DockIdentityResponderTest : public test::DeviceCredentialsTest {
 protected:
  DockIdentityResponderTest() {
    clock_.SetNow(base::Time::FromTimeT(kStart));
    sys_info_.serial_number = "SN123";
    sys_info_.device_model = "Dock Model";
    sys_info_.manufacturer = "Maker";
    sys_info_.product_name = "dock";
    sys_info_.system_build_number = "4242";
    sys_info_.release_channel = "beta-channel";
    sys_info_.build_type = QuilloSysInfo::kEngineeringBuild;
    sys_info_.board_name = "board-b1";
    // Both preferences have to be registered before the store is created, as a PrefService accepts
    // only registered names. The store comes from the same factory the responder is given, which
    // is how a value a test writes through prefs_ reaches the responder.
    auto registry = base::MakeRefCounted<PrefRegistry>();
    registry->RegisterString(kCloudDeviceIdPref, "");
    RegisterPkcs8RsaPrivateKeyPref(registry.get());
    prefs_ = pref_factory_.Create(registry);
  }

  ~DockIdentityResponderTest() override {
    // Destroys the responder before the pending tasks are run, so that what its signing thread had
    // already posted is dealt with while the members and the base fixture still exist.
    responder_.reset();
    env_.RunUntilIdle();
  }

  void Create(const base::Clock* clock = nullptr) {
    // The assignment builds the new responder before it destroys the one held. Tests that call
    // Create() in a loop therefore reset responder_ at the end of each round, so that two
    // responders never share the router.
    responder_ = std::make_unique<DockIdentityResponder>(
        router_.get(), &sys_info_, properties_.get(), &pref_factory_);
    responder_->SetClockForTesting(clock ? clock : &clock_);
  }

  void StorePrivateKey(const std::string& pkcs8) {
    // The preference holds Base64 text, so any bytes given here pass the decoding step and fail,
    // if at all, where the key is parsed. StoredKeyProblems writes the preference directly to make
    // the decoding itself fail.
    prefs_->SetString(kPkcs8RsaPrivateKeyPref, base::Base64Encode(pkcs8));
  }

  dock_proto::DockIdentity Request(const std::string& id = "i") {
    Deliver(IdentityRequest(id));
    const dock_proto::DockResponse reply = WaitForResponse();
    // The 3 is IdentityRequest's default sequence number; a request sent with another number has
    // to be delivered and checked by hand, as FailedDeliveryIsLogged does. Success is expected
    // even where the token could not be made.
    EXPECT_EQ(Describe(reply), id + "/3:REQUEST_SUCCESS");
    return VendorResponseOf(reply).dock_identity();
  }

  // The token of a new request, checked against the leaf key.
  Jwt RequestJwt() {
    const dock_proto::DockIdentity identity = Request();
    // Looks the header up instead of calling at(), which stops the program on a missing key. An
    // empty Jwt is returned in that case, so Claim() gives -1 and the test fails in an orderly
    // way.
    const auto it = identity.auth_headers().find(kJwtHeader);
    EXPECT_NE(it, identity.auth_headers().end());
    if (it == identity.auth_headers().end()) return {};
    Jwt jwt = Decode(it->second);
    EXPECT_TRUE(
        test::VerifiesRsaSha256(leaf_key_, jwt.signing_input, jwt.signature));
    return jwt;
  }

  std::string ModulusText() const {
    std::vector<uint8_t> modulus;
    // The null argument leaves out the public exponent. CHECK is used because a test key that
    // gives no modulus makes every comparison against this text pointless.
    CHECK(ExportRsaPublicKey(leaf_key_.key.get(), &modulus, nullptr));
    return Base64UrlEncode(
        std::string(modulus.begin(), modulus.end()));
  }

  base::SimpleTestClock clock_;
  // The responder holds a pointer to this, so a change between two requests shows in the next
  // reply without a new Create(). Its build_type_calls counter lets tests tell how often the build
  // type was read.
  FakeQuilloSysInfo sys_info_;
  std::unique_ptr<SystemProperties> properties_ = CreateSystemProperties();
  std::unique_ptr<PrefService> prefs_;
  // Declared last, so that it goes first among the members when the fixture is destroyed: it holds
  // pointers to the ones above.
  std::unique_ptr<DockIdentityResponder> responder_;
};

TEST_F(DockIdentityResponderTest, IdentityFields) {
  SetProperty("persist.glent.virtual.track", "dev-channel");
  SetProperty("ro.build.type", "userdebug");
  Create();
  const struct {
    int build_type;
    dock_proto::BuildType expected;
  } kCases[] = {
      {QuilloSysInfo::kEngineeringBuild, dock_proto::BUILD_ENG},
      {1, dock_proto::BUILD_BETA},
      {2, dock_proto::BUILD_PRODUCTION},
  };
  // One responder serves all three rounds, so the build type has to be read for each request and
  // not remembered from the first.
  for (const auto& c : kCases) {
    sys_info_.build_type = c.build_type;
    const dock_proto::DockIdentity identity = Request();
    EXPECT_EQ(identity.build_type(), c.expected);
    EXPECT_EQ(identity.device_model(), "Dock Model");
    EXPECT_EQ(identity.manufacturer(), "Maker");
    EXPECT_EQ(identity.product_name(), "dock");
    EXPECT_EQ(identity.build_number(), "4242");
    EXPECT_EQ(identity.release_channel(), "beta-channel");
    EXPECT_EQ(identity.serial_no(), "SN123");
    EXPECT_EQ(identity.board(), "board-b1");
    EXPECT_EQ(identity.virtual_release_channel(), "dev-channel");
    EXPECT_EQ(identity.image_build_type(), "userdebug");
    std::vector<std::string> names;
    for (const auto& [name, value] : identity.auth_headers()) {
      names.push_back(name);
    }
    // A protobuf map has no fixed iteration order, so the names are sorted before the comparison.
    // Comparing the whole list also catches a header too many, not just a missing one.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "QUILLO-CERT", "QUILLO-CERT-CHAIN", "QUILLO-JWT",
                         "QUILLO-SERIAL-NUM", "QUILLO-SESSION-ID",
                         "QUILLO-SIGNATURE", "QUILLO-SIGNATURE-TIME"}));
    EXPECT_EQ(identity.auth_headers().at("QUILLO-SERIAL-NUM"), "SN123");
    EXPECT_EQ(identity.auth_headers().at("QUILLO-CERT"),
              base::Base64Encode(leaf_der_));
  }
}

TEST_F(DockIdentityResponderTest, TokenWithoutAPush) {
  Create();
  base::test::ScopedLogCapture log;
  // Without a push the token lives one day: issued at 1700000000, it expires at 1700086400. A
  // second later it is far from the half day after which it is replaced, so the two replies must
  // carry the same text, signature included.
  const dock_proto::DockIdentity first = Request();
  clock_.Advance(base::Seconds(1));
  const dock_proto::DockIdentity second = Request();
  // One token: the second reply reuses it unchanged.
  EXPECT_EQ(first.auth_headers().at(kJwtHeader),
            second.auth_headers().at(kJwtHeader));

  const Jwt jwt = Decode(first.auth_headers().at(kJwtHeader));
  EXPECT_TRUE(
      test::VerifiesRsaSha256(leaf_key_, jwt.signing_input, jwt.signature));
  EXPECT_EQ(jwt.header, JsonDict(R"({"alg": "RS256", "typ": "JWT"})"));
  // The dictionaries are compared whole, so a claim beyond "iat" and "exp" would fail here too.
  EXPECT_EQ(jwt.claims, JsonDict("{\"iat\": 1700000000, \"exp\": " +
                                 base::NumberToString(kStart + 86400) + "}"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("INFO: Authentication Headers computed, sending "
                       "response."));
}

// The token's lifetime and the time it is reused for, under the wall
// clock the tablet sets.
TEST_F(DockIdentityResponderTest, TokenLifetimeAndReuse) {
  // A token is reused for less than half of its lifetime: with 3600 seconds it is still reused
  // after 1799 and replaced after 1800. For 2147483647 the half is 1073741823.5, so the first
  // whole second that counts is 1073741824. The half is taken of the lifetime asked for, not of
  // what clamping leaves.
  struct Case {
    const char* name;
    std::optional<int32_t> expiry_seconds;  // none: no push
    int64_t start;
    int64_t exp;
    // The first whole second after |start| at which a new token is made.
    int64_t renewed_after;
  };
  // This is 4294966295. One day later would be 4295052695, so "exp" is held at 4294967295 although
  // only 1000 seconds remain, and the token is still reused for 43200 seconds. The lower bound
  // works the same way: -7200 + 3600 is -3600, and "exp" becomes 0. The "iat" claim is not clamped
  // in either case.
  const int64_t kLate = 4294967295 - 1000;  // 2106, near the 32-bit end
  const Case kCases[] = {
      {"no push: one day", std::nullopt, kStart, kStart + 86400, 43200},
      {"an hour", 3600, kStart, kStart + 3600, 1800},
      {"one second", 1, kStart, kStart + 1, 1},
      {"zero", 0, kStart, kStart, 1},
      {"negative: expires when issued", -3600, kStart, kStart, 1},
      {"the largest lifetime", 2147483647, kStart, kStart + 2147483647,
       1073741824},
      {"clamped to 32 bits", 86400, kLate, 4294967295, 43200},
      {"a clock before 1970", 3600, -7200, 0, 1800},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    clock_.SetNow(base::Time::FromTimeT(c.start));
    // Each case gets its own responder, because a pushed lifetime and a kept token would otherwise
    // reach into the next one. The first case depends on this most, as it must see no push at all.
    Create();
    if (c.expiry_seconds) {
      responder_->OnConfigurationApplied(Configuration(
          {App("B0E82C5F", {.expiry_seconds = c.expiry_seconds})}));
    }
    const Jwt jwt = RequestJwt();
    EXPECT_EQ(jwt.Claim("iat"), c.start);
    EXPECT_EQ(jwt.Claim("exp"), c.exp);

    // With a renewal after one second, the second before it is the start itself, which the first
    // request has already covered.
    if (c.renewed_after > 1) {
      clock_.SetNow(base::Time::FromTimeT(c.start + c.renewed_after - 1));
      EXPECT_EQ(RequestJwt().Claim("iat"), c.start) << "reused";
    }
    clock_.SetNow(base::Time::FromTimeT(c.start + c.renewed_after));
    EXPECT_EQ(RequestJwt().Claim("iat"), c.start + c.renewed_after)
        << "renewed";
    responder_.reset();
  }
}

// The kept token would be dated a day in the future under the new time. Age alone does not show
// that, since now minus "iat" is negative and thus below half the lifetime, so going backwards
// must count as a reason to renew.
TEST_F(DockIdentityResponderTest, AClockSetBackMakesANewToken) {
  Create();
  EXPECT_EQ(RequestJwt().Claim("iat"), kStart);
  clock_.SetNow(base::Time::FromTimeT(kStart - 86400));
  EXPECT_EQ(RequestJwt().Claim("iat"), kStart - 86400);
}

TEST_F(DockIdentityResponderTest, PlaceholdersInTheTemplate) {
  sys_info_.build_type = 2;
  prefs_->SetString(kCloudDeviceIdPref, "CLOUD-ID");
  // Storing the leaf key, which also signs the token, lets ModulusText() give the expected value
  // of "n".
  StorePrivateKey(test::Pkcs8Of(leaf_key_));
  Create();
  // The push names no expiry, so the lifetime stays at one day and "exp" is 1700086400. The
  // template's own "exp" and "iat" are there to show that they are replaced, even where the type
  // is wrong.
  responder_->OnConfigurationApplied(Configuration({App(
      "B0E82C5F",
      {.claim_set_template = R"({
        "serial": "${QUILLO-SERIAL-NUM}/${QUILLO-SERIAL-NUM}",
        "app": "${QUILLO-APP-ID}",
        "session": "[${QUILLO-SESSION-ID}]",
        "device": "${QUILLO-APP-DEVICE-ID}",
        "prod": "${QUILLO-PROD}",
        "private": "${QUILLO-PRIVATE-DATA}",
        "n": "${QUILLO-CKP-MODULUS}",
        "e": "${QUILLO-CKP-PUBLIC-EXPONENT}",
        "plain": "no placeholder",
        "unknown": "${QUILLO-OTHER}",
        "nested": {"list": ["${QUILLO-APP-ID}", 1, true, 2.5, null]},
        "exp": 5,
        "iat": "text"
      })",
       .private_data = "secret-data"})}));
  const Jwt jwt = RequestJwt();
  // Strings are expanded at any depth, other values pass through unchanged, and a placeholder the
  // responder does not know stays as written. "prod" is "1" because the build type was set to 2
  // above.
  base::Value::Dict expected = JsonDict(R"({
      "serial": "SN123/SN123",
      "app": "B0E82C5F",
      "session": "[]",
      "device": "CLOUD-ID",
      "prod": "1",
      "private": "secret-data",
      "e": "AQAB",
      "plain": "no placeholder",
      "unknown": "${QUILLO-OTHER}",
      "nested": {"list": ["B0E82C5F", 1, true, 2.5, null]},
      "exp": 1700086400,
      "iat": 1700000000
  })");
  expected.Set("n", ModulusText());
  EXPECT_EQ(jwt.claims, expected);
  EXPECT_EQ(jwt.header.Find("x5c"), nullptr);
}

// The placeholders are expanded in the table's order, each over the text
// the rows before it left: a value holding a later row's placeholder has it
// expanded too, one holding an earlier row's keeps it, and a placeholder
// formed of a value and the text around it is expanded when its row comes.
TEST_F(DockIdentityResponderTest, PlaceholdersExpandInTheTablesOrder) {
  struct Case {
    const char* name;
    const char* text;
    const char* cloud_device_id;
    const char* private_data;
    const char* expanded;
  };
  // Traced for the first case: the serial number's row turns the text's second placeholder into
  // SN123. The device id's row then puts in its value, whose serial placeholder stays because that
  // row is over. The private data comes later and is still expanded, but the application id and
  // the production flag inside it belong to earlier rows and stay. The formed placeholders give
  // "0" because the production row follows the device id's and the fixture's build type is an
  // engineering one.
  const Case kCases[] = {
      {"values naming later and earlier rows",
       "${QUILLO-APP-DEVICE-ID}|${QUILLO-SERIAL-NUM}",
       "${QUILLO-SERIAL-NUM}+${QUILLO-PRIVATE-DATA}",
       "${QUILLO-APP-ID}/${QUILLO-PROD}",
       "${QUILLO-SERIAL-NUM}+${QUILLO-APP-ID}/${QUILLO-PROD}|SN123"},
      // Placeholders formed of a value and the text around it.
      {"a value ends a prefix of the text", "${QUILLO-${QUILLO-APP-DEVICE-ID}",
       "PROD}", "", "0"},
      {"a value ends part of a prefix", "${QUIL${QUILLO-APP-DEVICE-ID}",
       "LO-PROD}", "", "0"},
      {"a value in the middle", "${QUILLO-${QUILLO-APP-DEVICE-ID}}", "PROD",
       "", "0"},
      {"a value begins one the text ends", "${QUILLO-APP-DEVICE-ID}OD}",
       "${QUILLO-PR", "", "0"},
      {"one formed of an earlier row stays", "${QUILLO-${QUILLO-APP-DEVICE-ID}",
       "SERIAL-NUM}", "", "${QUILLO-SERIAL-NUM}"},
      {"dollars that begin no placeholder",
       "$$a${QUILLO-SERIAL-NUM}b${QUILLO-SESSION-ID}c$", "", "",
       "$$aSN123bc$"},
      {"values without dollars", "<${QUILLO-APP-DEVICE-ID}${QUILLO-PROD}>",
       "id", "", "<id0>"},
      // The values that never change, put in once for every request.
      {"a fixed value gone forms a placeholder",
       "${QUILLO-${QUILLO-SESSION-ID}PROD}", "", "", "0"},
      {"a fixed value gone forms an earlier row's placeholder",
       "${QUILLO-SERIAL${QUILLO-SESSION-ID}-NUM}", "", "",
       "${QUILLO-SERIAL-NUM}"},
      {"fixed values beside others",
       "${QUILLO-APP-ID}|${QUILLO-SESSION-ID}|${QUILLO-APP-DEVICE-ID}", "id",
       "", "B0E82C5F||id"},
      {"fixed values alone", "${QUILLO-APP-ID}${QUILLO-SESSION-ID}.", "", "",
       "B0E82C5F."},
  };
  Create();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    prefs_->SetString(kCloudDeviceIdPref, c.cloud_device_id);
    // The text goes into the JSON unescaped, so a case must not hold a quote or a backslash. The
    // device id and the private data take other ways and are not bound by this.
    const std::string claims = std::string(R"({"c": ")") + c.text + R"("})";
    responder_->OnConfigurationApplied(Configuration(
        {App("B0E82C5F", {.claim_set_template = claims.c_str(),
                          .expiry_seconds = 0,
                          .private_data = c.private_data})}));
    // With a lifetime of zero, one second is enough to rule out the token of the case before.
    clock_.Advance(base::Seconds(1));
    EXPECT_EQ(*RequestJwt().claims.FindString("c"), c.expanded);
  }
}

// A placeholder's value is made once per token, and only when a string of
// the template (or a value put in before it) names the placeholder, however
// many strings hold the placeholder prefix.
TEST_F(DockIdentityResponderTest, PlaceholderValuesAreMadeOncePerToken) {
  // Builds a flat template in which each claim has the same text: strings("x", 2) gives {"c0":
  // "x", "c1": "x"}.
  const auto strings = [](const std::string& text, int count) {
    std::string claims = "{";
    for (int i = 0; i < count; ++i) {
      claims += (i ? ", \"c" : "\"c") + base::NumberToString(i) + "\": \"" +
                text + "\"";
    }
    return claims + "}";
  };
  // The production flag stands for all placeholders here, because making its value reads the build
  // type and the fake counts those reads. In the last case no string of the template names the
  // flag; it comes in a hundred times through the device id and must still be made once.
  struct Case {
    const char* name;
    std::string claim_set_template;
    std::string cloud_device_id;
    int made;  // Times the production flag's value was made.
  };
  const Case kCases[] = {
      {"no prefix anywhere", strings("plain", 100), "", 0},
      {"the prefix in many strings, the flag in none",
       strings("${QUILLO-APP-ID}", 100), "", 0},
      {"the flag in many strings", strings("${QUILLO-PROD}", 100), "", 1},
      {"the flag in nested claims",
       R"({"a": {"b": ["${QUILLO-PROD}", {"c": "${QUILLO-PROD}"}]},
           "d": "${QUILLO-PROD}${QUILLO-PROD}"})",
       "", 1},
      {"the flag named by another placeholder's value",
       strings("${QUILLO-APP-DEVICE-ID}", 100), "${QUILLO-PROD}", 1},
  };
  Create();
  // What a request costs without the template.
  responder_->OnConfigurationApplied(
      Configuration({App("B0E82C5F", {.expiry_seconds = 0})}));
  // A reply reads the build type for its own fields as well. Those reads are measured with a push
  // that has no template and taken off below, so that what is left belongs to the placeholder.
  sys_info_.build_type_calls = 0;
  RequestJwt();
  const int without_template = sys_info_.build_type_calls;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    prefs_->SetString(kCloudDeviceIdPref, c.cloud_device_id);
    responder_->OnConfigurationApplied(Configuration(
        {App("B0E82C5F", {.claim_set_template = c.claim_set_template.c_str(),
                          .expiry_seconds = 0})}));
    clock_.Advance(base::Seconds(1));
    // Set to zero after the push, so that reads made while the configuration is applied are not
    // counted as part of the request.
    sys_info_.build_type_calls = 0;
    const Jwt jwt = RequestJwt();
    EXPECT_EQ(sys_info_.build_type_calls - without_template, c.made);
    EXPECT_FALSE(jwt.claims.empty());
  }
}

// Claims beyond 64 KiB as written into the token (escapes included) are
// refused, however few bytes of template ask for them; a large template that
// expands to little is fine when its placeholders' values never change.
// A template whose expansion would walk more than kMaxTemplateWork is
// refused alike, however little it writes.
TEST_F(DockIdentityResponderTest, OversizedClaimsAreRefused) {
  constexpr size_t kMax = DockIdentityResponder::kMaxClaimsBytes;
  constexpr size_t kWork = DockIdentityResponder::kMaxTemplateWork;
  // The number of values that uses up the walking bound by itself, each being charged kValueWork
  // however short it is.
  constexpr size_t kValues = kWork / DockIdentityResponder::kValueWork;
  const std::string kSession = "${QUILLO-SESSION-ID}";
  // The written claims around the text of a claim "c".
  const size_t kAroundC =
      std::string(R"({"c":"","exp":1700000000,"iat":1700000000})").size();
  const auto repeat = [](const std::string& text, size_t times) {
    std::string repeated;
    for (size_t i = 0; i < times; ++i) repeated += text;
    return repeated;
  };
  const auto quoted = [](const std::string& text) {
    return "\"" + text + "\"";
  };
  struct Case {
    const char* name;
    std::string claim_set_template;
    bool refused;
    // Used by the cases that do not name their own. Its size matters: sixteen copies are exactly
    // 65536 bytes, so in the nested case the quotes and commas alone push the claims over the
    // bound.
    std::string private_data = std::string(4096, 'p');
  };
  // The sizes are chosen to part one way of counting from another. Eight times 8191 angle brackets
  // are 65528 characters, below the bound as plain text, but 393168 bytes once each is written as
  // six. In the midway case the private data is 200 placeholders of 21 characters, so twenty
  // copies come to 84000 bytes before the modulus, empty without a stored key, could shrink them.
  // The 100000 session ids are 2000000 bytes of template and write next to nothing.
  const Case kCases[] = {
      // The written claims at the bound, and one byte beyond it.
      {"exactly the bound",
       "{\"c\": " + quoted(std::string(kMax - kAroundC, 'x')) + "}", false},
      {"one byte more",
       "{\"c\": " + quoted(std::string(kMax - kAroundC + 1, 'x')) + "}", true},
      // Written as six bytes each ("\u003C", "\u0001").
      {"private data of angle brackets named eight times",
       "{\"c\": " + quoted(repeat("${QUILLO-PRIVATE-DATA}", 8)) + "}", true,
       std::string(8191, '<')},
      {"control characters in the template",
       "{\"c\": " + quoted(repeat("\\u0001", kMax / 5)) + "}", true},
      {"a few escapes well within the bound",
       "{\"c\": " +
           quoted(repeat("\\u0001", 100) + "${QUILLO-PRIVATE-DATA}") + "}",
       false, std::string(100, '<')},
      {"a name counts", "{" + quoted(std::string(kMax, 'n')) + ": \"x\"}",
       true},
      {"every value counts",
       "{\"c\": [" + repeat("1,", kMax) + "1]}", true},
      {"two claims together",
       "{\"a\": " + quoted(std::string(kMax / 2, 'x')) + ", \"b\": " +
           quoted(std::string(kMax / 2, 'x')) + "}",
       true},
      {"private data many times over",
       "{\"c\": " + quoted(repeat("${QUILLO-PRIVATE-DATA}", 100)) + "}", true},
      {"private data in nested claims",
       "{\"c\": {\"d\": [" +
           repeat(quoted("${QUILLO-PRIVATE-DATA}") + ",", 16) + "1]}}",
       true},
      // The growth is refused before the text is built, even where a
      // later placeholder (here the unset key's modulus) would take it back.
      {"growth beyond the bound midway",
       "{\"c\": " + quoted(repeat("${QUILLO-PRIVATE-DATA}", 20)) + "}", true,
       repeat("${QUILLO-CKP-MODULUS}", 200)},
      {"2 MB of session ids expand to nothing",
       "{\"c\": " + quoted(repeat("${QUILLO-SESSION-ID}", 100000) + "end") + "}",
       false},
      {"fixed values over twice the walking bound",
       "{\"c\": " +
           quoted("<${QUILLO-APP-ID}>" +
                  repeat(kSession, 2 * kWork / kSession.size())) +
           "}",
       false},
      // Walked once more for each row: a "$" begins no placeholder.
      {"a text beyond the walking bound after a \"$\"",
       "{\"c\": " +
           quoted("$" + repeat(kSession, kWork / kSession.size() / 4)) + "}",
       true},
      {"a text within the walking bound after a \"$\"",
       "{\"c\": " + quoted("$" + repeat(kSession, 1000)) + "}", false},
      {"vanishing placeholders, then the private data",
       "{\"c\": " +
           quoted(repeat(kSession, kWork / kSession.size()) +
                  "${QUILLO-PRIVATE-DATA}") +
           "}",
       true},
      {"more values than the walking bound",
       "{\"c\": [" + repeat("0,", kValues) + "0]}", true},
      {"lists nested deep, more than the walking bound",
       "{\"c\": [" +
           repeat(repeat("[", 50) + repeat("]", 50) + ",", kValues / 50 + 1) +
           "[]]}",
       true},
  };
  Create();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    responder_->OnConfigurationApplied(Configuration(
        {App("B0E82C5F", {.claim_set_template = c.claim_set_template.c_str(),
                          .expiry_seconds = 0,
                          .private_data = c.private_data.c_str()})}));
    // A new capture for each case, so that the message of an earlier refusal cannot satisfy the
    // check of a later one.
    base::test::ScopedLogCapture log;
    clock_.Advance(base::Seconds(1));
    Deliver(IdentityRequest("big"));
    const dock_proto::DockResponse reply = WaitForResponse();
    if (!c.refused) {
      EXPECT_EQ(Describe(reply), "big/3:REQUEST_SUCCESS");
      continue;
    }
    EXPECT_EQ(Describe(reply), "big/3:REQUEST_FAILED:JWT claims too large.");
    // A refused token fails the whole request, without identity fields. This differs from a
    // missing signing key, where the reply succeeds and just lacks the token.
    EXPECT_FALSE(reply.has_vendor_response());
    EXPECT_THAT(testing_support::LogLines(log),
                Contains("ERROR: The JWT claims exceed 65536 bytes; refusing "
                         "the dock identity request #big"));
  }
  // Nothing of a refused token stays: the next push's template is used.
  responder_->OnConfigurationApplied(Configuration(
      {App("B0E82C5F", {.claim_set_template = R"({"c": "small"})"})}));
  clock_.Advance(base::Seconds(1));
  EXPECT_EQ(*RequestJwt().claims.FindString("c"), "small");
}

// Each value is charged what it takes once written (quotes, commas,
// brackets, "null"), as it is made, and the expansion stops where the bound
// is passed: values that write little by themselves cannot make a request
// expand, write and encode a template of any size. A claim "z" after the
// large one names the production flag; that its value is never made shows
// the expansion stopped before it.
TEST_F(DockIdentityResponderTest, ExpansionStopsWhereTheWrittenClaimsPassTheBound) {
  const auto list_of = [](const std::string& item, size_t count) {
    std::string list = "[";
    for (size_t i = 0; i < count; ++i) list += (i ? "," : "") + item;
    return list + "]";
  };
  // 30,000 values, each taking at least three bytes with its comma: over
  // 64 KiB written, though one byte a value would not reach it.
  constexpr size_t kValues = 30000;
  // The bound must be passed by the large claim alone. Even at three bytes, 30000 list items come
  // to 90000. The dictionary needs a quarter as many entries, since each takes its name, a colon,
  // two pairs of quotes and a comma: 7500 of them write about 73900 bytes.
  struct Case {
    const char* name;
    std::string large_claim;
  };
  const Case kCases[] = {
      {"empty strings", list_of("\"\"", kValues)},
      {"placeholders that expand to nothing",
       list_of("\"${QUILLO-SESSION-ID}\"", kValues)},
      {"empty dictionaries", list_of("{}", kValues)},
      {"empty lists", list_of("[]", kValues)},
      {"nulls", list_of("null", kValues)},
      {"empty strings in a dictionary",
       [&] {
         std::string dict = "{";
         for (size_t i = 0; i < kValues / 4; ++i) {
           dict += (i ? ",\"" : "\"") + base::NumberToString(i) + "\": \"\"";
         }
         return dict + "}";
       }()},
  };
  Create();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // base::Value::Dict keeps its keys sorted, so "a" is expanded before "z" whatever their order
    // in the text. Renaming the claims could turn that around and make the check on the counter
    // meaningless.
    const std::string claims =
        "{\"a\": " + c.large_claim + ", \"z\": \"${QUILLO-PROD}\"}";
    responder_->OnConfigurationApplied(Configuration(
        {App("B0E82C5F",
             {.claim_set_template = claims.c_str(), .expiry_seconds = 0})}));
    clock_.Advance(base::Seconds(1));
    sys_info_.build_type_calls = 0;
    Deliver(IdentityRequest("big"));
    EXPECT_EQ(Describe(WaitForResponse()),
              "big/3:REQUEST_FAILED:JWT claims too large.");
    // Compared with zero and not with a measured baseline: a refused request must not read the
    // build type for its identity fields either.
    EXPECT_EQ(sys_info_.build_type_calls, 0);
  }
}

// The template's own "iat" and "exp" give way to the responder's: they are
// neither expanded nor counted, so they cannot push a token past the bound.
TEST_F(DockIdentityResponderTest, TemplateTimeClaimsDoNotCount) {
  // The "exp" text is as long as the whole bound, so with its quotes and name it would be refused
  // if it were counted at all.
  const std::string claims = "{\"exp\": \"" +
                             std::string(DockIdentityResponder::kMaxClaimsBytes,
                                         'x') +
                             "\", \"c\": \"small\"}";
  Create();
  responder_->OnConfigurationApplied(Configuration({App(
      "B0E82C5F", {.claim_set_template = claims.c_str(),
                   .expiry_seconds = 3600})}));
  const Jwt jwt = RequestJwt();
  EXPECT_EQ(*jwt.claims.FindString("c"), "small");
  EXPECT_EQ(jwt.Claim("exp"), jwt.Claim("iat") + 3600);
}

TEST_F(DockIdentityResponderTest, UndecodableRequestsAreRefused) {
  Create();
  const struct {
    const char* name;
    dock_proto::DockRequest request;
  } kCases[] = {
      {"another message type", test::ForeignVendorRequest("u\n", 4)},
      {"bytes that do not parse", test::BrokenVendorRequest("u\n", 4)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    // The router hands over type 14 only once it unpacked; called
    // directly, the responder still refuses what does not.
    responder_->HandleDockIdentityRequest(c.request);
    // The reply repeats the id as it came, with its line break, while the log line below shows it
    // escaped, so that an id cannot split a log entry in two.
    EXPECT_EQ(Describe(WaitForResponse()),
              "u\n/4:REQUEST_FAILED:Internal message handling error in dock "
              "software.");
    EXPECT_THAT(testing_support::LogLines(log),
                Contains("ERROR: Dovrel dock request not found in request "
                         "#u\\n"));
  }
}

TEST_F(DockIdentityResponderTest, ProductionFlagFollowsTheBuildType) {
  Create();
  responder_->OnConfigurationApplied(Configuration(
      {App("B0E82C5F", {.claim_set_template = R"({"p": "${QUILLO-PROD}"})",
                        .expiry_seconds = 0})}));
  // Flag and token follow the build type at the time the token is made: the same responder and the
  // same push give "0", "0" and then "1".
  for (int build_type : {0, 1, 2}) {
    sys_info_.build_type = build_type;
    clock_.Advance(base::Seconds(1));
    EXPECT_EQ(*RequestJwt().claims.FindString("p"),
              build_type == 2 ? "1" : "0");
  }
}

// A stored key that cannot give the public-key values expands to ""; the
// next token tries again.
TEST_F(DockIdentityResponderTest, StoredKeyProblems) {
  const net::test::TestKey ec_key;
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // none: "not base64"
    const char* warning;
  };
  const Case kCases[] = {
      {"none", "", "WARNING: Failed to get private key."},
      {"not base64", std::nullopt,
       "WARNING: Cannot create key pair from private key."},
      {"not a key", "junk",
       "WARNING: Cannot create key pair from private key."},
      {"not an RSA key", test::Pkcs8Of(ec_key),
       "WARNING: Cannot create key pair from private key."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.stored) {
      c.stored->empty() ? prefs_->SetString(kPkcs8RsaPrivateKeyPref, "")
                        : StorePrivateKey(*c.stored);
    } else {
      // "%" is outside the Base64 alphabet, so decoding fails. "junk" goes through
      // StorePrivateKey() instead, decodes well and fails as a key; the elliptic-curve key parses
      // and fails for being of the wrong kind. These failures share one warning, an empty
      // preference has its own.
      prefs_->SetString(kPkcs8RsaPrivateKeyPref, "%%%");
    }
    Create();
    responder_->OnConfigurationApplied(Configuration({App(
        "B0E82C5F",
        {.claim_set_template = R"({"n": "${QUILLO-CKP-MODULUS}"})",
         .expiry_seconds = 0})}));
    base::test::ScopedLogCapture log;
    EXPECT_EQ(*RequestJwt().claims.FindString("n"), "");
    EXPECT_THAT(testing_support::LogLines(log), Contains(c.warning));

    // The right key is stored without a new responder or push, which shows that a failed attempt
    // is not remembered.
    StorePrivateKey(test::Pkcs8Of(leaf_key_));
    clock_.Advance(base::Seconds(1));
    EXPECT_EQ(*RequestJwt().claims.FindString("n"), ModulusText());
    responder_.reset();
  }
}

TEST_F(DockIdentityResponderTest, CertificateChainOnlyWhenAskedFor) {
  Create();
  responder_->OnConfigurationApplied(Configuration(
      {App("B0E82C5F", {.expiry_seconds = 0, .include_cert = true})}));
  const Jwt jwt = RequestJwt();
  const base::Value::List* x5c = jwt.header.FindList("x5c");
  // Stops the test here if the header is missing, because the pointer is dereferenced below.
  ASSERT_TRUE(x5c);
  base::Value::List expected;
  // The leaf comes first and the certificate that follows it in the chain second. The entries are
  // in standard Base64, unlike the parts of the token, which use the URL alphabet.
  expected.Append(base::Base64Encode(leaf_der_));
  expected.Append(base::Base64Encode(intermediate_der_));
  EXPECT_EQ(*x5c, expected);

  // A later push without the flag takes the chain out again, so the flag is replaced with each
  // push for the dock's application and does not add up.
  responder_->OnConfigurationApplied(
      Configuration({App("B0E82C5F", {.expiry_seconds = 0})}));
  clock_.Advance(base::Seconds(1));
  EXPECT_EQ(RequestJwt().header.Find("x5c"), nullptr);
}

TEST_F(DockIdentityResponderTest, WhichPushConfiguresTheToken) {
  Create();
  const auto claim = [this] {
    clock_.Advance(base::Seconds(1));
    const Jwt jwt = RequestJwt();
    const std::string* value = jwt.claims.FindString("c");
    return value ? *value : "<none>";
  };
  // The application is found by its id, not by its place in the list, and of two entries with the
  // same id the first one counts.
  responder_->OnConfigurationApplied(Configuration(
      {App("OTHER", {.claim_set_template = R"({"c": "other"})"}),
       App("B0E82C5F",
           {.claim_set_template = R"({"c": "first"})", .expiry_seconds = 0}),
       App("B0E82C5F",
           {.claim_set_template = R"({"c": "second"})", .expiry_seconds = 0})}));
  EXPECT_EQ(claim(), "first");
  // A push without the dock's application keeps what the last one said.
  responder_->OnConfigurationApplied(Configuration(
      {App("OTHER", {.claim_set_template = R"({"c": "other"})"})}));
  EXPECT_EQ(claim(), "first");
  // An application without whitelisting information clears the template.
  BaseConfiguration bare;
  bare.add_application_configs()->set_app_id("B0E82C5F");
  responder_->OnConfigurationApplied(bare);
  EXPECT_EQ(claim(), "<none>");
}

TEST_F(DockIdentityResponderTest, WithoutKeyTheReplyHasNoToken) {
  // The key file is removed before Create(), so the responder has no chance to read it earlier.
  // Request() then still expects success: the identity and the other headers are sent without the
  // token.
  base::DeleteFile(base::FilePath(defaults_.client_privkey));
  Create();
  base::test::ScopedLogCapture log;
  const dock_proto::DockIdentity identity = Request();
  EXPECT_FALSE(identity.auth_headers().contains(kJwtHeader));
  EXPECT_TRUE(identity.auth_headers().contains("QUILLO-SERIAL-NUM"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Failed to generate JWT."));
}

// Two requests signed at once: each token's signature belongs to its own
// signing input, whatever order the signatures come back in.
TEST_F(DockIdentityResponderTest, ConcurrentRequestsGetValidTokens) {
  // Under the fixture's clock, which stands still, both tokens would have the same "iat" and the
  // last check could not tell them apart.
  SteppingClock clock(base::Time::FromTimeT(kStart));
  Create(&clock);
  responder_->OnConfigurationApplied(
      Configuration({App("B0E82C5F", {.expiry_seconds = 0})}));
  // Both requests go in before either reply is awaited. The replies are not matched to "a" and
  // "b", as their order is not fixed; it is enough that each signature fits its own text and that
  // the times differ.
  Deliver(IdentityRequest("a"));
  Deliver(IdentityRequest("b"));
  const std::vector<dock_proto::DockResponse> replies = WaitForResponses(2);
  std::vector<int64_t> issued;
  for (const dock_proto::DockResponse& reply : replies) {
    const Jwt jwt = Decode(
        VendorResponseOf(reply).dock_identity().auth_headers().at(kJwtHeader));
    EXPECT_TRUE(
        test::VerifiesRsaSha256(leaf_key_, jwt.signing_input, jwt.signature));
    issued.push_back(jwt.Claim("iat"));
  }
  EXPECT_NE(issued[0], issued[1]);
}

TEST_F(DockIdentityResponderTest, SigningsInFlightAreBounded) {
  Create();
  ExpectSigningsInFlightBounded(
      base::BindRepeating([](const std::string& id) {
        // The lambda gives the callback its single argument; a pointer to IdentityRequest would
        // lose the default sequence number.
        return IdentityRequest(id);
      }),
      "dock identity");
}

// What is secret never reaches the log: the stored key, the token and the
// signatures.
TEST_F(DockIdentityResponderTest, SecretsAreNotLogged) {
  const std::string stored = base::Base64Encode(test::Pkcs8Of(leaf_key_));
  prefs_->SetString(kPkcs8RsaPrivateKeyPref, stored);
  // Captured from before Create(), so that what is logged during construction, the push and the
  // signing is all searched. The template names the modulus to make the responder read the stored
  // key.
  base::test::ScopedLogCapture log;
  Create();
  responder_->OnConfigurationApplied(Configuration({App(
      "B0E82C5F", {.claim_set_template = R"({"n": "${QUILLO-CKP-MODULUS}"})",
                   .private_data = "secret-data"})}));
  const dock_proto::DockIdentity identity = Request();
  const std::string token = identity.auth_headers().at(kJwtHeader);
  // The token's last part is listed by itself as well, because a line holding just the signature
  // would not contain the whole token.
  const std::vector<std::string> secrets = {
      stored, token, token.substr(token.rfind('.') + 1),
      identity.auth_headers().at("QUILLO-SIGNATURE"), "secret-data"};
  for (const std::string& line : testing_support::LogLines(log)) {
    for (const std::string& secret : secrets) {
      EXPECT_THAT(line, Not(HasSubstr(secret)));
    }
  }
}

TEST_F(DockIdentityResponderTest, FailedDeliveryIsLogged) {
  Create();
  // Holds the send open, so that CompleteOldestSend() below can end it with a failure after the
  // reply has been built and taken.
  set_auto_ack(false);
  Deliver(IdentityRequest("d\x01", 9));
  WaitForResponse();
  base::test::ScopedLogCapture log;
  connector_.CompleteOldestSend(false);
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("WARNING: The DockIdentityResponse message failed to "
                       "send. request_id=d\\x01 sequence_number=9"));
}

TEST_F(DockIdentityResponderTest, NothingIsSentAfterDestruction) {
  Create();
  Deliver(IdentityRequest("gone"));
  // Joins the signing thread; its answer is dropped.
  responder_.reset();
  EXPECT_TRUE(TakeResponses().empty());
}

// The whole road: a configuration pushed over the link reaches the token.
TEST_F(DockIdentityResponderTest, PushedConfigurationReachesTheToken) {
  Create();
  DcsManager manager(properties_.get());
  // Declared after the manager and so destroyed before it, which is what makes base::Unretained
  // valid for the callback.
  DcsResponder dcs(router_.get(),
                   base::BindRepeating(&DcsManager::ApplyConfiguration,
                                       base::Unretained(&manager)));
  // The other tests call OnConfigurationApplied() themselves; here the router passes the push to
  // the DcsResponder, that one to the manager, and the manager to the responder as its observer.
  manager.AddObserver(responder_.get());
  const std::string bytes =
      Configuration({App("B0E82C5F", {.claim_set_template = R"({"k": "v"})",
                                      .expiry_seconds = 600})})
          .SerializeAsString();
  dock_proto::DovrelDockRequest inner;
  inner.mutable_dcs_push()->set_payload(bytes);
  // The whole configuration fits into this one chunk, so marking it as the last makes it complete
  // and lets it be applied at once. The lifetime of 600 seconds then shows in "exp" as 1700000600.
  inner.mutable_dcs_push()->set_last_chunk(true);
  const std::vector<dock_proto::DockResponse> replies =
      Exchange(VendorRequest("push", 1, inner));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Describe(replies[0]), "push/1:REQUEST_SUCCESS:DCS OK");

  const Jwt jwt = RequestJwt();
  EXPECT_EQ(*jwt.claims.FindString("k"), "v");
  EXPECT_EQ(jwt.Claim("exp"), kStart + 600);
}

}  // namespace
}  // namespace ondrel
