/*
 * Tests the settings responder from the tablet's side: requests go through the router, and the
 * replies, the device property and the preference file are checked. The fixture makes a responder
 * for each test; Recreate replaces it when a test has changed the preference file beneath it,
 * since the store is made in the responder's constructor. Undecodable requests are handed straight
 * to the handlers instead. Time is mocked, so a test can step to the delayed write of the file.
 */
#include "iot_services/usb_dock/responders/usb_dock_config.h"

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "service_base/system_properties.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using dock_proto::DockRequest;
using dock_proto::DovrelDockRequest;
using test::Describe;
using test::VendorRequest;
using test::VendorResponseOf;

constexpr char kOobeState[] = "persist.glent.oobe.state";

// The mutable call marks the set request as present even when fill sets nothing, which the "no
// setting" case relies on. As a plain function pointer, fill takes only lambdas that capture
// nothing. The sequence number is 1, hence replies such as a/1.
DockRequest SetRequest(
    const std::string& id,
    void (*fill)(dock_proto::DovrelDockConfigurationSetRequest*)) {
  DovrelDockRequest inner;
  fill(inner.mutable_dovrel_configuration_set_request());
  return VendorRequest(id, 1, inner);
}

DockRequest GetRequest(const std::string& id) {
  DovrelDockRequest inner;
  inner.mutable_dovrel_configuration_request();
  return VendorRequest(id, 2, inner);
}

class UsbDockConfigTest : public test::ResponderTest {
 protected:
  UsbDockConfigTest() { Recreate(); }

  void Recreate() {
    // The old responder goes first; assigning alone would build the new one while the old still
    // had its store on the same file.
    config_.reset();
    config_ = std::make_unique<UsbDockConfig>(
        router_.get(), system_properties_.get(), &pref_factory_);
  }

  // "opted_in,setup_completed,vrd_id" of a get request's answer.
  std::string ReadBack() {
    // Exchange returns all replies since the last take, so a test must have taken its own first or
    // the count here is wrong.
    std::vector<dock_proto::DockResponse> replies = Exchange(GetRequest("get"));
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return "<no reply>";
    EXPECT_EQ(Describe(replies[0]), "get/2:REQUEST_SUCCESS");
    // A copy, not a reference: the response it is read from is a temporary that ends with this
    // statement.
    const dock_proto::DovrelDockConfiguration configuration =
        VendorResponseOf(replies[0]).dovrel_configuration();
    return std::string(configuration.opted_in() ? "in" : "out") + "," +
           (configuration.setup_completed() ? "set up" : "not set up") + "," +
           configuration.vrd_id();
  }

  // Declared before config_, which keeps a raw pointer to it, so that it is destroyed after.
  std::unique_ptr<SystemProperties> system_properties_ =
      CreateSystemProperties();
  std::unique_ptr<UsbDockConfig> config_;
};

TEST_F(UsbDockConfigTest, Requests) {
  // All three fields are filled, but only the opt-in may show in the read back.
  DovrelDockRequest full;
  full.mutable_dovrel_configuration()->set_opted_in(true);
  full.mutable_dovrel_configuration()->set_vrd_id("ignored");
  full.mutable_dovrel_configuration()->set_setup_completed(true);
  DovrelDockRequest identity;
  identity.mutable_dock_identity_request();

  struct Case {
    const char* name;
    DockRequest request;
    std::string reply;
    std::string read_back;  // "" when nothing may have changed
    std::string oobe_property;
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"setup not completed",
       SetRequest("a", [](auto* r) { r->set_setup_completed(false); }),
       "a/1:REQUEST_SUCCESS",
       "out,not set up,",
       "unpaired",
       {}},
      {"setup completed",
       SetRequest("b", [](auto* r) { r->set_setup_completed(true); }),
       "b/1:REQUEST_SUCCESS",
       "out,set up,",
       "paired",
       {}},
      {"vrd id",
       SetRequest("c", [](auto* r) { r->set_vrd_id("home-7"); }),
       "c/1:REQUEST_SUCCESS",
       "out,not set up,home-7",
       "<unset>",
       {}},
      {"longest vrd id",
       SetRequest("c",
                  [](auto* r) {
                    r->set_vrd_id(std::string(UsbDockConfig::kMaxVrdIdBytes,
                                              'v'));
                  }),
       "c/1:REQUEST_SUCCESS",
       "out,not set up," + std::string(UsbDockConfig::kMaxVrdIdBytes, 'v'),
       "<unset>",
       {}},
      {"vrd id one byte too long",
       SetRequest("c",
                  [](auto* r) {
                    // The expected log line spells out 1025 and 1024, so it must change along with
                    // kMaxVrdIdBytes.
                    r->set_vrd_id(std::string(
                        UsbDockConfig::kMaxVrdIdBytes + 1, 'v'));
                  }),
       "c/1:REQUEST_FAILED:vrd_id is too long.",
       "out,not set up,",
       "<unset>",
       {"WARNING: Refusing a vrd_id of 1025 bytes; at most 1024 are kept"}},
      {"opt in",
       SetRequest("d", [](auto* r) { r->set_opted_in(true); }),
       "d/1:REQUEST_SUCCESS",
       "in,not set up,",
       "<unset>",
       {}},
      {"no setting",
       SetRequest("e", [](auto*) {}),
       "e/1:REQUEST_FAILED:Unsupported dovrel dock configuration setting "
       "case.",
       "out,not set up,",
       "<unset>",
       {"WARNING: Unsupported dovrel dock configuration setting case: 0"}},
      {"full configuration changes only the opt-in",
       VendorRequest("f", 3, full),
       "f/3:REQUEST_SUCCESS",
       "in,not set up,",
       "<unset>",
       {}},
      {"malformed Any never reaches the responder",
       test::BrokenVendorRequest("g", 4),
       "g/4:REQUEST_FAILED:Dock cannot handle this type of request.",
       "out,not set up,",
       "<unset>",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    std::vector<dock_proto::DockResponse> replies = Exchange(c.request);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Describe(replies[0]), c.reply);
    EXPECT_FALSE(replies[0].has_vendor_response());
    for (const std::string& line : c.log) {
      EXPECT_THAT(testing_support::LogLines(log), ::testing::Contains(line));
    }
    EXPECT_EQ(ReadBack(), c.read_back);
    EXPECT_EQ(Property(kOobeState), c.oobe_property);

    // Each case starts on a fresh device.
    config_.reset();
    // Lets the destroyed store finish a pending write before the file is deleted; a later write
    // could carry this case's settings into the next.
    env_.RunUntilIdle();
    ASSERT_TRUE(base::DeleteFile(pref_file_));
    ASSERT_TRUE(
        base::DeletePathRecursively(temp_dir_.GetPath().Append("properties")));
    pref_factory_.SetUserPrefsFile(pref_file_, env_.GetMainThreadTaskRunner());
    Recreate();
  }
}

// The router refuses a malformed Any itself, as the last case above shows, so the handlers' own
// check is reached by calling them directly. The three requests hold another message type, bytes
// that do not parse, and no vendor request at all.
TEST_F(UsbDockConfigTest, UndecodableRequestsAnsweredByTheHandlers) {
  DockRequest status;
  // The newline must come back unchanged in the reply's id but escaped in the log.
  status.set_request_id("s\n1");
  status.set_sequence_number(9);
  status.mutable_status_request();
  const DockRequest kRequests[] = {test::ForeignVendorRequest("s\n1", 9),
                                   test::BrokenVendorRequest("s\n1", 9),
                                   status};
  for (const DockRequest& request : kRequests) {
    for (bool set : {true, false}) {
      base::test::ScopedLogCapture log;
      if (set) {
        config_->HandleSetConfiguration(request);
      } else {
        config_->HandleGetConfiguration(request);
      }
      std::vector<dock_proto::DockResponse> replies = TakeResponses();
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(Describe(replies[0]),
                "s\n1/9:REQUEST_FAILED:Internal message handling error in "
                "dock software.");
      EXPECT_THAT(testing_support::LogLines(log),
                  ::testing::Contains("ERROR: Dovrel dock request not found in "
                                      "request #s\\n1 sequance #:9"));
    }
  }
}

// Only the exact text "paired" counts; other capitals, a trailing blank or an empty value do not.
// The property changes without a Recreate, so this also shows that each get reads it anew.
TEST_F(UsbDockConfigTest, AnyOtherOobeTextIsNotSetUp) {
  for (const char* text : {"PAIRED", "paired ", "", "yes"}) {
    SCOPED_TRACE(text);
    SetProperty(kOobeState, text);
    EXPECT_EQ(ReadBack(), "out,not set up,");
  }
  // Without this check a wrong key would pass the loop too, as an unset property also reads as not
  // set up.
  SetProperty(kOobeState, "paired");
  EXPECT_EQ(ReadBack(), "out,set up,");
}

// Settings reach the file on the store's schedule, not with each reply: a
// burst of changes makes one write, 10 s after the first.
TEST_F(UsbDockConfigTest, SettingsAreWrittenOnTheStoresSchedule) {
  using Set = dock_proto::DovrelDockConfigurationSetRequest;
  // Counts only what is recorded after it is made, so it comes before the first request.
  base::HistogramTester writes;
  Deliver(SetRequest("v", [](Set* r) { r->set_vrd_id("home-9"); }));
  // Even i opts in and odd i opts out, so the last, i = 199, leaves the opt-in false.
  for (int i = 0; i < 200; ++i) {
    Deliver(SetRequest("o" + base::NumberToString(i),
                       i % 2 ? [](Set* r) { r->set_opted_in(false); }
                             : [](Set* r) { r->set_opted_in(true); }));
  }
  // One vrd_id and 200 opt-in changes make 201 replies. Running what is ready does not move the
  // mock clock, so all are answered before the file is written.
  EXPECT_EQ(TakeResponses().size(), 201u);
  EXPECT_EQ(PrefFileText(), "");
  writes.ExpectTotalCount("ImportantFile.TimeToWrite", 0);

  env_.FastForwardBy(base::Seconds(10));
  writes.ExpectTotalCount("ImportantFile.TimeToWrite", 1);
  EXPECT_NE(PrefFileText().find("\"vrd-id\":\"home-9\""), std::string::npos)
      << PrefFileText();
  // The dot in opt-in.stats makes a nested object in the file, so the key to look for is stats
  // alone.
  EXPECT_NE(PrefFileText().find("\"stats\":false"), std::string::npos)
      << PrefFileText();
}

// The responder has no request that sets the client id or the virtual channel, so the file is
// written by hand, before the store that reads it is made.
TEST_F(UsbDockConfigTest, Getters) {
  ASSERT_TRUE(base::WriteFile(
      pref_file_,
      R"({"user_experience_metrics":{"client_id2":"cid"},"opt-in":{"stats":true}})"));
  pref_factory_.SetUserPrefsFile(pref_file_, env_.GetMainThreadTaskRunner());
  Recreate();
  EXPECT_EQ(config_->GetClientId(), "cid");
  EXPECT_TRUE(config_->IsOptedIn());

  struct Case {
    const char* preference;  // null: not in the file
    const char* property;    // null: unset
    std::string channel;
  };
  // The preference wins over the property. An empty or missing preference falls back to it, and
  // with neither the channel is empty.
  const Case kCases[] = {
      {"beta-override", "dev-track", "beta-override"},
      {"", "dev-track", "dev-track"},
      {nullptr, "dev-track", "dev-track"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.channel);
    config_.reset();
    env_.RunUntilIdle();
    ASSERT_TRUE(base::WriteFile(
        pref_file_, c.preference ? std::string(R"({"virtual-channel":")") +
                                       c.preference + "\"}"
                                 : "{}"));
    // Removes the last case's property, so that a null one is really unset.
    ASSERT_TRUE(
        base::DeletePathRecursively(temp_dir_.GetPath().Append("properties")));
    if (c.property) SetProperty("persist.glent.virtual.track", c.property);
    pref_factory_.SetUserPrefsFile(pref_file_, env_.GetMainThreadTaskRunner());
    Recreate();
    EXPECT_EQ(config_->GetVirtualChannel(), c.channel);
  }
}

}  // namespace
}  // namespace ondrel
