/*
 * Drives the responder with chunked pushes and status requests and compares the replies, the
 * applied configurations, the reported age and the log lines. Most tests go through the fixture:
 * Play turns chunks into requests and collects the described replies, while Apply stands at the
 * far end, records what was handed over and returns a result the test chooses. Some tests call the
 * responder directly, where a request is too large for the link or cannot be decoded. One test
 * puts the real manager in place of Apply to check the effect on a system property.
 */
#include "iot_services/usb_dock/responders/dcs_responder.h"

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/dcs_manager.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "protos/receiver_configuration.pb.h"
#include "service_base/system_properties.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using receiver::proto::BaseConfiguration;
using test::Describe;
using test::VendorRequest;
using test::VendorResponseOf;
using ::testing::Contains;

// These are the tails of described replies. The request id and sequence number go in front, as in
// "p/1:REQUEST_SUCCESS:DCS OK".
constexpr char kMore[] = ":REQUEST_MORE_REQUESTS_PENDING:DCS OK";
constexpr char kDone[] = ":REQUEST_SUCCESS:DCS OK";
constexpr char kBadOffset[] =
    ":REQUEST_FAILED:DCSPush contains unexpected offset.";

// One step of a push, written in the tables as id, offset, payload and last. Leaving out the final
// value means more chunks follow.
struct Chunk {
  std::string id;
  uint64_t offset = 0;
  std::string payload;
  bool last = false;
};

// Builds the request for one chunk. The default sequence number suits tests that collect each
// reply before sending the next chunk; tests with several replies outstanding, or that look for
// the number in a log line, pass their own.
dock_proto::DockRequest Push(const Chunk& chunk, uint64_t seq = 1) {
  dock_proto::DovrelDockRequest inner;
  dock_proto::DcsPush* push = inner.mutable_dcs_push();
  push->set_offset(chunk.offset);
  push->set_payload(chunk.payload);
  push->set_last_chunk(chunk.last);
  return VendorRequest(chunk.id, seq, inner);
}

dock_proto::DockRequest StatusRequest(const std::string& id) {
  dock_proto::DovrelDockRequest inner;
  // The mutable call is made for its side effect: it marks the status request as present, though
  // it has no fields set.
  inner.mutable_dcs_status_request();
  return VendorRequest(id, 1, inner);
}

// A configuration whose serialised form is |size| bytes or a little more.
std::string Configuration(const std::string& track, size_t size = 0) {
  BaseConfiguration config;
  config.mutable_device_configuration()->set_platform_settings(
      "{\"virtual_release_track\": \"" + track + "\"}");
  // The filler makes the configuration long enough to cut into chunks. With size 0 the field stays
  // unset and the result is only the settings text and its framing.
  if (size) config.set_text_9(std::string(size, 'x'));
  return config.SerializeAsString();
}

// Owns a responder wired to the fixture's router, with Apply as its callback. Tests steer the
// outcome through apply_result_ and read what arrived from applied_.
class DcsResponderTest : public test::ResponderTest {
 protected:
  DcsResponderTest() {
    responder_ = std::make_unique<DcsResponder>(
        router_.get(), base::BindRepeating(&DcsResponderTest::Apply,
                                           base::Unretained(this)));
  }

  // Records the configuration before returning the chosen result, so a refused one also appears in
  // applied_. This lets a test tell a refusal by the callback from a push that never reached it.
  bool Apply(const BaseConfiguration& config) {
    applied_.push_back(config.SerializeAsString());
    return apply_result_;
  }

  // The replies to |chunks|, described.
  std::vector<std::string> Play(const std::vector<Chunk>& chunks) {
    std::vector<std::string> replies;
    for (const Chunk& chunk : chunks) {
      // The replies to one chunk are collected before the next is sent, so all chunks can share
      // sequence number 1 and the result keeps the order of the chunks.
      for (const dock_proto::DockResponse& response : Exchange(Push(chunk))) {
        replies.push_back(Describe(response));
      }
    }
    return replies;
  }

  int64_t ReportedAge() {
    std::vector<dock_proto::DockResponse> replies =
        Exchange(StatusRequest("status"));
    EXPECT_EQ(replies.size(), 1u);
    // EXPECT_EQ does not stop the test, so this return keeps replies[0] from being read in an
    // empty vector. An age of -1 matches none of the expected values.
    if (replies.empty()) return -1;
    EXPECT_EQ(replies[0].type(), dock_proto::REQUEST_SUCCESS);
    const dock_proto::DovrelDockResponse vendor = VendorResponseOf(replies[0]);
    EXPECT_EQ(vendor.dcs_status().age().nanos(), 0);
    return vendor.dcs_status().age().seconds();
  }

  bool apply_result_ = true;
  std::vector<std::string> applied_;
  std::unique_ptr<DcsResponder> responder_;
};

TEST_F(DcsResponderTest, ChunkSequences) {
  // The 300 filler bytes make the whole longer than 300, so a and b are exactly 100 bytes each and
  // c holds the rest from offset 200.
  const std::string whole = Configuration("beta-channel", 300);
  const std::string a = whole.substr(0, 100);
  const std::string b = whole.substr(100, 100);
  const std::string c = whole.substr(200);
  const std::string other = Configuration("dev-channel");

  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<std::string> replies;
    std::vector<std::string> applied;
    bool apply_result = true;
  };
  // In the gap case, 100 bytes are held when offset 150 arrives, which drops the push; offset 100
  // then fails too, because 0 is expected again. In the case where q follows p, the new id
  // discards p's 100 bytes, so q's offset 100 fails for the same reason. The refused configuration
  // is still listed as applied, since Apply records it before returning false.
  const Case kCases[] = {
      {"three chunks in order",
       {{"p", 0, a}, {"p", 100, b}, {"p", 200, c, true}},
       {std::string("p/1") + kMore, std::string("p/1") + kMore,
        std::string("p/1") + kDone},
       {whole}},
      {"one chunk", {{"p", 0, whole, true}}, {std::string("p/1") + kDone},
       {whole}},
      {"a first chunk at offset 5, then a clean start",
       {{"p", 5, a}, {"p", 0, whole, true}},
       {std::string("p/1") + kBadOffset, std::string("p/1") + kDone},
       {whole}},
      {"a gap drops the push: its next chunk is out of place too",
       {{"p", 0, a}, {"p", 150, b}, {"p", 100, b}},
       {std::string("p/1") + kMore, std::string("p/1") + kBadOffset,
        std::string("p/1") + kBadOffset},
       {}},
      {"a repeated chunk is out of place",
       {{"p", 0, a}, {"p", 0, a}},
       {std::string("p/1") + kMore, std::string("p/1") + kBadOffset},
       {}},
      {"a new id starts a new push",
       {{"p", 0, a}, {"q", 0, other, true}},
       {std::string("p/1") + kMore, std::string("q/1") + kDone},
       {other}},
      {"a new id cannot continue the old push",
       {{"p", 0, a}, {"q", 100, b}},
       {std::string("p/1") + kMore, std::string("q/1") + kBadOffset},
       {}},
      {"a finished push's id starts afresh",
       {{"p", 0, whole, true}, {"p", 0, other, true}},
       {std::string("p/1") + kDone, std::string("p/1") + kDone},
       {whole, other}},
      {"bytes that are no configuration",
       {{"p", 0, std::string("\x0a\x7f", 2), true}},
       {"p/1:REQUEST_FAILED:Invalid DCS push."},
       {}},
      {"an empty push is an empty configuration",
       {{"p", 0, "", true}},
       {std::string("p/1") + kDone},
       {""}},
      {"a configuration the manager refuses",
       {{"p", 0, whole, true}},
       {"p/1:REQUEST_FAILED:Failed to apply the DCS configuration."},
       {whole},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a push in progress.
    Play({{"reset", 0, "", true}});
    // The reset push is itself an empty configuration that reaches Apply, so its record has to go
    // before the case runs.
    applied_.clear();
    apply_result_ = c.apply_result;
    EXPECT_EQ(Play(c.chunks), c.replies);
    EXPECT_EQ(applied_, c.applied);
  }
}

TEST_F(DcsResponderTest, ErrorsAreLogged) {
  base::test::ScopedLogCapture log;
  // Three bytes are held after "abc", so the second chunk is expected at offset 3 and its 7 is
  // logged as the mismatch. That failure drops the push, and the next line can reuse the id at
  // offset 0.
  Play({{"p", 0, "abc"}, {"p", 7, "d"}});
  Play({{"p", 0, std::string("\x0a\x7f", 2), true}});
  apply_result_ = false;
  // An empty payload parses as an empty configuration, so this push gets past the parser and fails
  // only in the callback.
  Play({{"p", 0, "", true}});
  const std::vector<std::string> lines = testing_support::LogLines(log);
  EXPECT_THAT(lines, Contains("INFO: Downloaded DCS chunk. size=3"));
  EXPECT_THAT(lines, Contains("ERROR: DCS download is missing data."
                              "expected_offset=3, actual_offset=7"));
  EXPECT_THAT(lines, Contains("INFO: Last DCS chunk. Wrapping up."));
  EXPECT_THAT(lines, Contains("ERROR: Invalid DCS push."));
  EXPECT_THAT(lines, Contains("ERROR: Failed to apply the DCS configuration."));
}

// The limit holds for the whole configuration, checked before a chunk is
// kept. Chunks this large never fit through the link's message limit, so
// they are handed to the responder directly.
TEST_F(DcsResponderTest, SizeLimit) {
  const size_t kMax = DcsResponder::kMaxConfigurationSize;
  base::test::ScopedLogCapture log;
  // Each reply under its own sequence number: the router keeps one
  // pending reply per id and number.
  const Chunk kChunks[] = {
      {"big", 0, std::string(kMax - 1, 'x')},
      {"big", kMax - 1, "x"},
      {"big", kMax, "x"},
      // The refused push is gone: the tablet must start again at 0.
      {"big", kMax, "x"},
      {"one", 0, std::string(kMax + 1, 'x')},
      {"one", 0, Configuration("c"), true},
  };
  std::vector<std::string> replies;
  uint64_t seq = 0;
  for (const Chunk& chunk : kChunks) {
    // Calling the handler directly skips delivery through the link, but the replies still go out
    // through the router and are taken from there.
    responder_->HandleDcsPush(Push(chunk, ++seq));
    for (const dock_proto::DockResponse& response : TakeResponses()) {
      replies.push_back(Describe(response));
    }
  }
  // The first two chunks add up to exactly the limit and are accepted, which shows that the limit
  // itself is allowed. One more byte is refused. The fourth chunk is small enough against an empty
  // buffer, so it fails on its offset instead. The fifth breaks the limit alone, and the sixth
  // succeeds under the same id because the refusal left nothing behind.
  EXPECT_EQ(replies,
            (std::vector<std::string>{
                std::string("big/1") + kMore, std::string("big/2") + kMore,
                "big/3:REQUEST_FAILED:DCS file size is too big.",
                std::string("big/4") + kBadOffset,
                "one/5:REQUEST_FAILED:DCS file size is too big.",
                std::string("one/6") + kDone}));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: DCS download is too big, cancelling. "
                       "would_be=33554433, max=33554432"));
  // Only the last small push reached the callback; the oversized ones were refused before parsing.
  EXPECT_EQ(applied_, std::vector<std::string>{Configuration("c")});
}

TEST_F(DcsResponderTest, UndecodableRequestLeavesThePushAlone) {
  const std::string config = Configuration("a");
  Play({{"p", 0, config.substr(0, 5)}});
  // The broken request carries the id of the push in progress, so an implementation that reset its
  // state before unpacking would lose the first five bytes and refuse offset 5 below.
  responder_->HandleDcsPush(test::BrokenVendorRequest("p", 2));
  EXPECT_EQ(Describe(TakeResponses().at(0)),
            "p/2:REQUEST_FAILED:Internal message handling error in dock "
            "software.");
  EXPECT_EQ(Play({{"p", 5, config.substr(5), true}}),
            std::vector<std::string>{std::string("p/1") + kDone});
  EXPECT_EQ(applied_, std::vector<std::string>{config});
}

// The age counts on the monotonic clock from the last successful apply.
TEST_F(DcsResponderTest, StatusReportsTheAgeOfTheLastApply) {
  // Nothing has been applied yet, so the reply carries the fixed never-applied age.
  EXPECT_EQ(ReportedAge(), 315576000000);
  Play({{"p", 0, Configuration("a"), true}});
  // The extra 700 ms show that the age is cut down to whole seconds, not rounded: 90.7 is reported
  // as 90.
  env_.FastForwardBy(base::Seconds(90) + base::Milliseconds(700));
  EXPECT_EQ(ReportedAge(), 90);
  apply_result_ = false;
  Play({{"q", 0, Configuration("b"), true}});
  env_.FastForwardBy(base::Seconds(10));
  // The refused push did not restart the count: 90.7 plus 10 seconds is 100.7, reported as 100.
  // Had it counted as an apply, the age would be 10.
  EXPECT_EQ(ReportedAge(), 100);
  apply_result_ = true;
  Play({{"r", 0, Configuration("c"), true}});
  EXPECT_EQ(ReportedAge(), 0);
}

// The push as the dock service wires it: settings that are no dictionary,
// or a channel the property cannot hold, fail the push, and the virtual
// channel stays as it was.
TEST_F(DcsResponderTest, WithTheManager) {
  std::unique_ptr<SystemProperties> properties = CreateSystemProperties();
  DcsManager manager(properties.get());
  // Replaces the fixture's responder, so pushes now go to the manager and applied_ is no longer
  // filled. The new responder is built before the assignment destroys the old one, whose weakly
  // bound callbacks then do nothing.
  responder_ = std::make_unique<DcsResponder>(
      router_.get(), base::BindRepeating(&DcsManager::ApplyConfiguration,
                                         base::Unretained(&manager)));
  SetProperty("persist.glent.virtual.track", "old-channel");
  BaseConfiguration list;
  // The settings are a JSON list, so the push parses as a configuration and the refusal comes from
  // the manager.
  list.mutable_device_configuration()->set_platform_settings("[1, 2]");
  EXPECT_EQ(Play({{"p", 0, list.SerializeAsString(), true}}),
            std::vector<std::string>{
                "p/1:REQUEST_FAILED:Failed to apply the DCS configuration."});
  EXPECT_EQ(Property("persist.glent.virtual.track"), "old-channel");
  // A refused push does not count as an apply, so the age stays at its never-applied value.
  EXPECT_EQ(ReportedAge(), DcsResponder::kNeverAppliedAgeSeconds);

  // A release track longer than the property holds is no success either.
  EXPECT_EQ(Play({{"l", 0, Configuration(std::string(120, 'c')), true}}),
            std::vector<std::string>{
                "l/1:REQUEST_FAILED:Failed to apply the DCS configuration."});
  EXPECT_EQ(Property("persist.glent.virtual.track"), "old-channel");
  EXPECT_EQ(ReportedAge(), DcsResponder::kNeverAppliedAgeSeconds);

  // The same responder and manager accept a valid push after two refusals, so neither failure left
  // anything that blocks a later one.
  EXPECT_EQ(Play({{"q", 0, Configuration("beta-channel"), true}}),
            std::vector<std::string>{std::string("q/1") + kDone});
  EXPECT_EQ(Property("persist.glent.virtual.track"), "beta-channel");
  EXPECT_EQ(ReportedAge(), 0);
}

TEST_F(DcsResponderTest, FailedDeliveryIsLogged) {
  // Without automatic acknowledgement the sends stay open until the test completes them, which
  // lets it report each one as failed.
  set_auto_ack(false);
  base::test::ScopedLogCapture log;
  Deliver(StatusRequest("s"));
  // Sequence number 4 differs from the status request's 1, so the log lines show that each failure
  // names its own request.
  Deliver(Push({"p", 0, "a"}, 4));
  env_.RunUntilIdle();
  connector_.CompleteOldestSend(false);
  // Failure lines are spaced (see SystemInformationResponderTest).
  env_.FastForwardBy(MessageRouter::kSendFailureLogInterval);
  // The status reply was sent first and has already been completed, so this failure belongs to the
  // push reply. With the interval passed, its line is written too and not held back.
  connector_.CompleteOldestSend(false);
  env_.RunUntilIdle();
  const std::vector<std::string> lines = testing_support::LogLines(log);
  EXPECT_THAT(lines, Contains("WARNING: The DcsStatus message failed to send. "
                              "request_id=s, sequence_number=1"));
  EXPECT_THAT(lines,
              Contains("WARNING: The Dcs Push Response message failed to "
                       "send. request_id=p, sequence_number=4"));
}

}  // namespace
}  // namespace ondrel
