/*
 * Feeds raw bytes and link events to a MessageRouter through a fake connector, and checks what the
 * router hands to callbacks, sends back, logs and reports to observers. Requests passed on are
 * recorded in handled_, the outcomes of SendResponse in sent_, and the bytes put on the link are
 * read back with connector_.SentResponses(). Handled requests and outcomes are recorded as short
 * strings, so comparing one vector checks content, order and number together. Data is taken only
 * after Start, and responses are accepted only once a link event has connected the router. Mock
 * time lets tests stand one microsecond on either side of a limit. The lifetime test at the end
 * uses the real connector instead of the fixture.
 */
#include "iot_services/usb_dock/link/message_router.h"

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "google/protobuf/timestamp.pb.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/dockd_connector_impl.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"

namespace ondrel {
namespace {

using State = ProtocolConnectionState;

// Gives the smallest request with a known type: setting status_request, even empty, is what makes
// it type 1, so a callback added with Handle(1) receives it as "1:<id>".
dock_proto::DockRequest Request(const std::string& id, uint64_t seq) {
  dock_proto::DockRequest request;
  request.set_request_id(id);
  request.set_sequence_number(seq);
  request.mutable_status_request();  // type 1
  return request;
}

// PackFrom stores v in an Any together with the name of its message type. The router must unpack
// it before it can tell the request type, which then comes from the field set inside v, for
// example 14 for dock_identity_request.
dock_proto::DockRequest VendorRequest(const std::string& id, uint64_t seq,
                                      const dock_proto::DovrelDockRequest& v) {
  dock_proto::DockRequest request;
  request.set_request_id(id);
  request.set_sequence_number(seq);
  request.mutable_vendor_request()->PackFrom(v);
  return request;
}

// Gives the bytes as they travel on the link: a varint length, then the message. The varint holds
// seven bits a byte, lowest first, so a message of 200 bytes is preceded by C8 01.
std::string Delimited(const dock_proto::DockRequest& request) {
  std::string bytes;
  SerializeDelimited(request, &bytes);
  return bytes;
}

// Reports the host's status as a bare enum field. The sequence number is fixed at 1, so callers
// tell requests apart by id alone.
dock_proto::DockRequest HostStatus(const std::string& id,
                                   dock_proto::HostConnectionStatus status) {
  dock_proto::DovrelDockRequest inner;
  inner.set_host_connection_status(status);
  return VendorRequest(id, 1, inner);
}

// Reports the same status as HostStatus, but in a nested message that also carries the
// authenticated flag, so one request can change both.
dock_proto::DockRequest ConnectionStatus(
    const std::string& id, dock_proto::HostConnectionStatus status,
    bool authenticated) {
  dock_proto::DovrelDockRequest inner;
  inner.mutable_connection_status()->set_host_connection_status(status);
  inner.mutable_connection_status()->set_authenticated(authenticated);
  return VendorRequest(id, 1, inner);
}

// Keeps every notification in order of arrival, repeats included, so tests can check how often an
// observer was called as well as with what.
class RecordingObserver : public MessageRouter::Observer {
 public:
  void OnConnectionChange(State state, bool authenticated) override {
    changes.push_back({state, authenticated});
  }
  std::vector<std::pair<State, bool>> changes;
};

class MessageRouterTest : public ::testing::Test {
 public:
  // The router gets plain pointers to connector_ and metrics_, so both must outlive it; the order
  // of the members below ensures that.
  MessageRouterTest() {
    router_ = std::make_unique<MessageRouter>(&connector_, &metrics_);
  }

  // A fresh link and router, for each case of a table.
  void Restart() {
    // The old router goes first, while the connector it points to is still intact. The connector
    // is then replaced in place, so its address stays valid for the new router. Callbacks go with
    // the old router, so each case must call Handle again. sent_ and metrics_ keep what they hold.
    router_.reset();
    connector_ = FakeDockdConnector();
    router_ = std::make_unique<MessageRouter>(&connector_, &metrics_);
    handled_.clear();
  }

  // Start comes first because the router drops data while it is not enabled. Running the loop
  // until idle clears the tasks posted by these two steps, so a test begins with none waiting.
  void StartAndLinkUp() {
    router_->Start();
    connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
    env_.RunUntilIdle();
  }

  // Registers a callback that records the ids of the requests it gets.
  void Handle(RequestType type) {
    // The type is bound into the callback as well as passed for registration, so each record shows
    // which registration fired: request "a" of type 1 becomes "1:a".
    router_->AddRequestCallback(
        base::BindRepeating(
            [](std::vector<std::string>* handled, RequestType type,
               dock_proto::DockRequest request) {
              handled->push_back(std::to_string(type) + ":" +
                                 request.request_id());
            },
            &handled_, type),
        type);
  }

  // Makes a callback that records one outcome under a name of its own, so two sends with the same
  // id and sequence number can be told apart. Sent("first") for id r, sequence number 1 and
  // success adds "first:r/1:true".
  MessageRouter::ResponseSentCallback Sent(const std::string& name) {
    return base::BindOnce(
        [](std::vector<std::string>* log, std::string name,
           const std::string& id, uint64_t seq, bool ok) {
          log->push_back(name + ":" + id + "/" + std::to_string(seq) + ":" +
                         (ok ? "true" : "false"));
        },
        &sent_, name);
  }

  // Goes through a request because CreateDockResponse takes the id and sequence number from the
  // request being answered. The router tracks pending responses by that pair.
  dock_proto::DockResponse Response(const std::string& id, uint64_t seq) {
    dock_proto::DockRequest request;
    request.set_request_id(id);
    request.set_sequence_number(seq);
    return CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
  }

  // Declared first so that it exists before, and is destroyed after, everything that posts tasks.
  // With MOCK_TIME the clock moves by FastForwardBy, so waits of 60 seconds cost no real time.
  base::test::TaskEnvironment env_{base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  FakeDockdConnector connector_;
  FakeMetricsLogger metrics_;
  std::vector<std::string> handled_;
  std::vector<std::string> sent_;
  // Last: its destructor completes sends into the members above.
  std::unique_ptr<MessageRouter> router_;
};

TEST_F(MessageRouterTest, CutsTheStreamIntoRequests) {
  const std::string a = Delimited(Request("a", 1));
  const std::string b = Delimited(Request("b", 2));
  // 0xC3 opens a two-byte UTF-8 character, but the string ends there, so parsing fails although
  // the length prefix is right.
  std::string invalid_utf8_id = Delimited(Request("x\xC3", 3));

  dock_proto::DovrelDockRequest status_request;
  status_request.mutable_dovrel_status_request();  // type 13, unhandled
  // Request sets the type 1 field first, yet the expected result is a refusal and not "1:f": the
  // vendor payload added below decides how the request is treated.
  dock_proto::DockRequest foreign = Request("f", 6);
  google::protobuf::Timestamp not_a_dock_request;
  not_a_dock_request.set_seconds(5);
  // The Any is well formed but names Timestamp, so unpacking it as a DovrelDockRequest fails and
  // no request type can be found.
  foreign.mutable_vendor_request()->PackFrom(not_a_dock_request);
  dock_proto::DovrelDockRequest identity;
  identity.mutable_dock_identity_request();  // type 14, handled

  // Ids are UUIDs; the longest served is 256 bytes, and logs show the
  // first 64 bytes of any.
  const std::string id_256(256, 'i');
  const std::string id_257(257, 'j');
  const std::string id_of_1mb(1000000, 'k');
  const std::string id_200(200, 'u');
  // Kept in a named string because the table stores only a pointer to its characters, which must
  // stay valid until the loop has ended.
  const std::string long_id_log = "Host request #" + std::string(64, 'u') +
                                  "... (200 bytes) seq#12 with type:13 "
                                  "cannot be handled.";

  // A prefix announcing 1,048,576 bytes (total 1,048,579) and one
  // announcing 1,048,577 bytes (total 1,048,580).
  const std::string largest_prefix("\x80\x80\x40", 3);
  const std::string too_large_prefix("\x81\x80\x40", 3);

  // Each chunk is delivered by a ReceiveData call of its own, so the table decides where the
  // stream is cut.
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> handled;
    // "id/seq:type:status" of each reply.
    std::vector<std::string> replies;
    // Part of a log line that must appear exactly once, or null when the log is not checked.
    const char* log;
    // Bytes still waiting for the rest of a message after the last chunk. 0 shows that everything
    // was either consumed or dropped.
    size_t buffered;
  };
  // A bad message body costs the whole buffer: in the UTF-8 case the valid request a behind it is
  // lost too, as its start can no longer be relied on. Ten bytes of 0xFF are an error because a
  // varint has at most ten bytes and none of these ends it, while after nine the tenth could still
  // do so. The largest allowed prefix is kept with its data, 3 + 3 = 6 bytes, but one byte more in
  // the announced length is refused before the body arrives.
  const Case cases[] = {
      {"two requests in one frame", {a + b}, {"1:a", "1:b"}, {}, nullptr, 0},
      {"one request over three frames",
       {a.substr(0, 2), a.substr(2, 2), a.substr(4) + b.substr(0, 1)},
       {"1:a"},
       {},
       nullptr,
       1},
      {"ten bytes of 0xFF", {std::string(10, '\xFF')}, {}, {},
       "Invalid delimiter.", 0},
      {"nine bytes of 0xFF wait", {std::string(9, '\xFF')}, {}, {}, nullptr,
       9},
      {"largest message waits for its data", {largest_prefix + "abc"}, {}, {},
       nullptr, 6},
      {"message too large", {too_large_prefix + "abc"}, {}, {},
       "Message too large. Drop the messae.", 0},
      {"invalid UTF-8 in a string", {invalid_utf8_id + a}, {}, {},
       "Message stream is corrupted. Dropping buffered data.", 0},
      {"empty id",
       {Delimited(Request("", 4))},
       {},
       {"/4:REQUEST_FAILED:DockRequest is missing request_id field"},
       "DockRequest.request_id is missing. REQUEST_FAILED.",
       0},
      {"request type without a callback",
       {Delimited(VendorRequest("u", 5, status_request))},
       {},
       {"u/5:REQUEST_FAILED:Dock cannot handle this type of request."},
       "Host request #u seq#5 with type:13 cannot be handled.",
       0},
      {"foreign Any",
       {Delimited(foreign)},
       {},
       {"f/6:REQUEST_FAILED:Dock cannot handle this type of request."},
       "Dovrel dock request not found in request #f",
       0},
      {"vendor request", {Delimited(VendorRequest("v", 7, identity))},
       {"14:v"}, {}, "Host request #v seq#7 with type:14 is being handled.",
       0},
      {"an id of 256 bytes is served", {Delimited(Request(id_256, 9))},
       {"1:" + id_256}, {}, nullptr, 0},
      {"an id of 257 bytes is refused without an id",
       {Delimited(Request(id_257, 10))},
       {},
       {"/10:REQUEST_FAILED:DockRequest request_id field is too long"},
       "DockRequest.request_id is too long: jjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjj"
       "jjjjjjjjjjjjjjjjjjjjjjjjjjjjjj... (257 bytes), at most 256 bytes. "
       "REQUEST_FAILED.",
       0},
      {"an id of 1 MB is refused", {Delimited(Request(id_of_1mb, 11))}, {},
       {"/11:REQUEST_FAILED:DockRequest request_id field is too long"},
       "kkkk... (1000000 bytes), at most 256 bytes.", 0},
      {"logs show the start of a long id",
       {Delimited(VendorRequest(id_200, 12, status_request))},
       {},
       {id_200 + "/12:REQUEST_FAILED:Dock cannot handle this type of request."},
       long_id_log.c_str(),
       0},
      {"control characters in ids are escaped",
       {Delimited(VendorRequest("a\nb", 8, status_request))},
       {},
       {"a\nb/8:REQUEST_FAILED:Dock cannot handle this type of request."},
       "Host request #a\\nb seq#8",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Handle(1);
    Handle(14);
    StartAndLinkUp();
    // Started after the router is set up, so lines logged by Start and the link event cannot
    // disturb the counts.
    base::test::ScopedLogCapture logs;
    for (const std::string& chunk : c.chunks) connector_.ReceiveData(chunk);
    EXPECT_EQ(handled_, c.handled);
    std::vector<std::string> replies;
    // Callbacks here record requests without answering them, so any response found on the link was
    // made by the router itself.
    for (const dock_proto::DockResponse& r : connector_.SentResponses()) {
      replies.push_back(r.id() + "/" + std::to_string(r.sequence_number()) +
                        ":" + dock_proto::ResponseType_Name(r.type()) + ":" +
                        r.status_message());
    }
    EXPECT_EQ(replies, c.replies);
    if (c.log) {
      EXPECT_EQ(logs.CountContaining(c.log), 1u) << c.log;
    }
    EXPECT_EQ(router_->buffered_bytes_for_testing(), c.buffered);
  }
}

// The wait runs from the first part and is not restarted by later ones. The middle part arrives
// halfway; if it began a new wait, the second case would succeed, as neither half comes near the
// limit.
TEST_F(MessageRouterTest, APartialMessageHasAboutTwoAndAHalfSeconds) {
  const std::string a = Delimited(Request("a", 1));
  const std::string b = Delimited(Request("b", 2));
  struct Case {
    base::TimeDelta gap;
    std::vector<std::string> handled;
  };
  // The two gaps differ by one microsecond: 2516588 is still in time and 2516589 is too late, so a
  // gap equal to the limit already counts as late.
  const Case cases[] = {
      {base::TimeDelta::FromMicroseconds(2516588), {"1:a", "1:b"}},
      // Too late: the first parts are dropped, the rest of a is taken as
      // the start of a new message (which does not parse and is dropped),
      // and b is read afresh.
      {base::TimeDelta::FromMicroseconds(2516589), {"1:b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap.InMicroseconds());
    Restart();
    Handle(1);
    StartAndLinkUp();
    connector_.ReceiveData(a.substr(0, 3));
    env_.FastForwardBy(c.gap / 2);
    connector_.ReceiveData(a.substr(3, 2));
    // Subtracting the first half instead of halving again keeps the sum exact when the gap is odd:
    // 2516589 splits into 1258294 and 1258295.
    env_.FastForwardBy(c.gap - c.gap / 2);
    connector_.ReceiveData(a.substr(5));
    // b comes in its own call because a failed parse drops all that is buffered. Sent together
    // with the rest of a, it would be lost with it.
    connector_.ReceiveData(b);
    EXPECT_EQ(handled_, c.handled);
  }
}

// While the dock's own writes are blocked, or its sends wait beyond their
// limit, the connector holds the tablet's frames back: the rest of a
// message may be among them. That time does not count against the
// message's wait.
TEST_F(MessageRouterTest, TimeTheConnectorHeldDataDoesNotCount) {
  const std::string a = Delimited(Request("a", 1));
  const base::TimeDelta kSecond = base::TimeDelta::FromSeconds(1);
  const base::TimeDelta kLimit = MessageRouter::kPartialMessageTimeout;
  const base::TimeDelta kMicrosecond = base::TimeDelta::FromMicroseconds(1);
  struct Hold {
    base::TimeDelta at;  // after the first part; before it when negative
    base::TimeDelta length;
  };
  // Held time moves the deadline by its own length, and several holds add up: 1 s and then 0.5 s
  // give kLimit + 1.5 s. The second hold is reported at kLimit + 0.5 s, past the plain limit but
  // before the deadline of kLimit + 1 s that the first hold had set, so the wait is still on. A
  // hold from before the first part adds nothing.
  const struct {
    const char* name;
    std::vector<Hold> holds;
    // When the rest of the message arrives, counted from the first part.
    base::TimeDelta rest_at;
    bool handled;
  } kCases[] = {
      {"nothing held, in time", {}, kLimit - kMicrosecond, true},
      {"nothing held, too late", {}, kLimit, false},
      {"held before the message began", {{-kSecond, kSecond}}, kLimit, false},
      {"held 1 s", {{kSecond, kSecond}}, kLimit + kSecond - kMicrosecond,
       true},
      {"held 1 s, too late", {{kSecond, kSecond}}, kLimit + kSecond, false},
      {"held again while the wait went on",
       {{kSecond, kSecond}, {kLimit + kSecond / 2, kSecond / 2}},
       kLimit + kSecond + kSecond / 2 - kMicrosecond, true},
      {"held again, too late",
       {{kSecond, kSecond}, {kLimit + kSecond / 2, kSecond / 2}},
       kLimit + kSecond + kSecond / 2, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    Handle(1);
    StartAndLinkUp();
    for (const Hold& hold : c.holds) {
      // Reported before any byte of the message, so it must not lengthen the wait that begins with
      // the next call.
      if (hold.at.is_negative()) connector_.AddTimeDataHeld(hold.length);
    }
    connector_.ReceiveData(a.substr(0, 3));
    base::TimeDelta now;
    for (const Hold& hold : c.holds) {
      if (hold.at.is_negative()) continue;
      // now is the time since the first part. Moving by the difference needs the holds listed in
      // rising order, since the clock cannot go back.
      env_.FastForwardBy(hold.at - now);
      now = hold.at;
      connector_.AddTimeDataHeld(hold.length);
    }
    env_.FastForwardBy(c.rest_at - now);
    connector_.ReceiveData(a.substr(3));
    EXPECT_EQ(handled_, c.handled ? std::vector<std::string>({"1:a"})
                                  : std::vector<std::string>());
  }
}

// A connection on which the tablet's request came whole is one that
// works: after it ends, the connector reconnects at once.
TEST_F(MessageRouterTest, AServedRequestMarksTheConnectionWorking) {
  Handle(1);
  StartAndLinkUp();
  dock_proto::DovrelDockRequest unhandled;
  unhandled.mutable_dovrel_status_request();  // type 13
  const std::string a = Delimited(Request("a", 1));
  // The cases share one router and one connection, so their order matters: the second completes
  // the bytes left by the first, and the marks add up. What counts is a whole request with a
  // usable id; it need not have a callback, as the last case shows. Refused ids and bytes that do
  // not parse add no mark.
  const struct {
    const char* name;
    std::string bytes;
    int marked;  // in all, so far
  } kCases[] = {
      {"the start of a request", a.substr(0, 3), 0},
      {"its rest", a.substr(3), 1},
      {"a request without an id", Delimited(Request("", 1)), 1},
      {"a request with an id too long",
       Delimited(Request(std::string(MessageRouter::kMaxRequestIdLength + 1,
                                     'i'),
                         1)),
       1},
      {"bytes that do not parse", std::string("\x02\xff\xff", 3), 1},
      {"a type nobody handles", Delimited(VendorRequest("u", 1, unhandled)),
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    connector_.ReceiveData(c.bytes);
    EXPECT_EQ(connector_.marked_working(), c.marked);
  }
}

TEST_F(MessageRouterTest, ResponsesAreSentAndCompletedOnce) {
  base::test::ScopedLogCapture logs;
  // Refused while disabled.
  router_->SendResponse(Response("r", 1), Sent("disabled"));
  StartAndLinkUp();
  router_->SendResponse(Response("r", 1), Sent("first"));
  // Has the same id and sequence number as a response still pending, so it is refused and fails on
  // the spot. That is why it precedes "first" in sent_ although it was sent later.
  router_->SendResponse(Response("r", 1), Sent("duplicate"));
  router_->SendResponse(Response("r", 2), Sent("second"));
  // Only "first" and "second" reached the connector; the refused ones never count as pending.
  EXPECT_EQ(connector_.pending_sends(), 2u);
  connector_.CompleteOldestSend(true);
  connector_.CompleteOldestSend(false);
  EXPECT_EQ(sent_, std::vector<std::string>(
                       {"disabled:r/1:false", "duplicate:r/1:false",
                        "first:r/1:true", "second:r/2:false"}));
  EXPECT_EQ(logs.CountContaining(
                "MessageRouter is disabled, dropping a DockResponse. "
                "id=r, sequence_number=1"),
            1u);
  EXPECT_EQ(
      logs.CountContaining("Callback already set for this id/sequence_number."),
      1u);
  // The bytes on the link are the length-delimited response.
  const std::vector<dock_proto::DockResponse> responses =
      connector_.SentResponses();
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[1].sequence_number(), 2u);

  // Disconnected: refused at once.
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkDown);
  router_->SendResponse(Response("r", 3), Sent("down"));
  // Checked without running the loop: the refusal happens inside SendResponse itself.
  EXPECT_EQ(sent_.back(), "down:r/3:false");
  EXPECT_EQ(
      logs.CountContaining("Host is disconnected, dropping a DockResponse."),
      1u);
}

// The limit applies to the oldest pending response, not to the time since the last success. Sent
// at 0 s, a completes at 40 s; b, sent at 30 s, then becomes the oldest and runs out at 90 s. The
// reset also fails c, which is only 30 s old, because the stream that carried it is gone.
TEST_F(MessageRouterTest, AResponseUnansweredFor60SecondsResetsTheLink) {
  base::test::ScopedLogCapture logs;
  StartAndLinkUp();
  router_->SendResponse(Response("a", 1), Sent("a"));
  env_.FastForwardBy(base::TimeDelta::FromSeconds(30));
  router_->SendResponse(Response("b", 1), Sent("b"));
  env_.FastForwardBy(base::TimeDelta::FromSeconds(10));
  connector_.CompleteOldestSend(true);  // a, after 40 s
  // At 60 s the oldest is b, 30 s old: the timer waits for the rest.
  env_.FastForwardBy(base::TimeDelta::FromSeconds(20));
  EXPECT_EQ(connector_.stop_count(), 0);
  // Sent at 60 s. A newer response must not push back the deadline of b.
  router_->SendResponse(Response("c", 1), Sent("c"));
  env_.FastForwardBy(base::TimeDelta::FromSeconds(30) -
                     base::TimeDelta::FromMicroseconds(1));
  EXPECT_EQ(connector_.stop_count(), 0);
  env_.FastForwardBy(base::TimeDelta::FromMicroseconds(1));
  EXPECT_EQ(connector_.stop_count(), 1);
  // One start from StartAndLinkUp and one from the reset, which stops the connector and starts it
  // again.
  EXPECT_EQ(connector_.start_count(), 2);
  EXPECT_EQ(sent_, std::vector<std::string>(
                       {"a:a/1:true", "b:b/1:false", "c:c/1:false"}));
  EXPECT_EQ(
      logs.CountContaining("Sending message to host timed out. Reset protocol "
                           "stream. elapsed=60 s"),
      1u);
  // The router stays enabled and connected.
  router_->SendResponse(Response("d", 1), Sent("d"));
  EXPECT_EQ(connector_.pending_sends(), 1u);
}

// A time-out fails every pending response, oldest first, and its log stays
// a few lines however many there were.
TEST_F(MessageRouterTest, ATimeOutLogsAFewResponsesAndCountsTheRest) {
  StartAndLinkUp();
  dock_proto::DovrelDockRequest unhandled;
  unhandled.mutable_dovrel_status_request();  // type 13
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    // Ids run downwards from r99 to r70, so sending order is the reverse of name order. Failing
    // the responses sorted by id instead of by age would not match expected.
    const std::string id = "r" + std::to_string(99 - i);
    router_->SendResponse(Response(id, 1), Sent("s"));
    expected.push_back("s:" + id + "/1:false");
    // Each of these requests has no callback, so the router's refusal is a send of its own. With
    // the response above that makes two per round, 60 in all.
    connector_.ReceiveData(
        Delimited(VendorRequest("u" + std::to_string(i), 1, unhandled)));
  }
  ASSERT_EQ(connector_.pending_sends(), 60u);
  // Capturing begins after the loop, so the lines logged for the 30 refused requests are left out.
  base::test::ScopedLogCapture logs;
  env_.FastForwardBy(MessageRouter::kSendTimeout);
  EXPECT_EQ(sent_, expected);
  EXPECT_EQ(connector_.pending_sends(), 0u);
  EXPECT_EQ(logs.CountContaining("Sending message to host timed out."), 1u);
  EXPECT_EQ(logs.CountContaining("OnResponseSent. id=r99, sequence_number=1, "
                                 "success=false"),
            1u);
  // Three of the 60 failures get a line each and the other 60 - 3 = 57 are summed up in one.
  EXPECT_EQ(logs.CountContaining("OnResponseSent."), 3u);
  EXPECT_EQ(
      logs.CountContaining("Failed 57 more pending responses on the time-out."),
      1u);
  // The failures of the router's own replies: one line, the rest held back.
  EXPECT_EQ(logs.CountContaining("Sending cannot-handle-request reponse."), 1u);

  // Later failures are named again, and the held back ones counted.
  router_->SendResponse(Response("late", 1), Sent("late"));
  connector_.ReceiveData(Delimited(VendorRequest("v", 1, unhandled)));
  // Ten seconds is well short of the send time-out, so both sends are still pending and fail
  // through the connector, one at a time.
  env_.FastForwardBy(base::TimeDelta::FromSeconds(10));
  connector_.CompleteOldestSend(false);
  connector_.CompleteOldestSend(false);
  EXPECT_EQ(logs.CountContaining(
                "OnResponseSent. id=late, sequence_number=1, success=false"),
            1u);
  EXPECT_EQ(logs.CountContaining("Sending cannot-handle-request reponse. id=v, "
                                 "sequence_number=1, is_success=false (29 "
                                 "more since the last line)"),
            1u);
}

// No callbacks are registered here: the router acts on status requests itself. It replies only
// when a status changes the state, so repeated, unknown and suspended-time reports get no answer.
// Losing the link while listening suspends the state; kLinkResumed restores it, while kLinkUp
// means a new link and falls back to kConnected until the host reports again. Losing the link in
// kConnected leaves nothing to resume and gives kDisconnected.
TEST_F(MessageRouterTest, LinkEventsAndStatusRequestsMoveTheState) {
  using dock_proto::CONNECTION_LISTENING;
  using dock_proto::CONNECTION_LISTENING_AND_INTERNET;
  using dock_proto::CONNECTION_UNKNOWN;
  enum Kind { kLink, kHost, kConnection };
  // Only link steps use event and only the other two kinds use status; the helpers fill the unused
  // one with a placeholder.
  struct Step {
    Kind kind;
    HostLinkEvent event;
    dock_proto::HostConnectionStatus status;
    State expected;
    bool replied;
  };
  const auto link = [](HostLinkEvent e, State s) {
    return Step{kLink, e, CONNECTION_UNKNOWN, s, false};
  };
  const auto host = [](dock_proto::HostConnectionStatus st, State s, bool r) {
    return Step{kHost, HostLinkEvent::kLinkUp, st, s, r};
  };
  // Each step starts from the state the previous one left, so adding or moving a step changes what
  // the later ones must expect.
  const Step steps[] = {
      link(HostLinkEvent::kLinkDown, State::kDisconnected),
      link(HostLinkEvent::kLinkResumed, State::kConnected),
      link(HostLinkEvent::kLinkUp, State::kConnected),
      host(CONNECTION_LISTENING, State::kListening, true),
      host(CONNECTION_LISTENING, State::kListening, false),
      host(CONNECTION_UNKNOWN, State::kListening, false),
      host(CONNECTION_LISTENING_AND_INTERNET, State::kListeningAndInternet,
           true),
      host(CONNECTION_LISTENING, State::kListening, true),
      link(HostLinkEvent::kLinkUp, State::kListening),
      link(HostLinkEvent::kLinkDown, State::kSuspendedFromListening),
      host(CONNECTION_LISTENING_AND_INTERNET, State::kSuspendedFromListening,
           false),
      link(HostLinkEvent::kLinkResumed, State::kListening),
      {kConnection, HostLinkEvent::kLinkUp, CONNECTION_LISTENING_AND_INTERNET,
       State::kListeningAndInternet, true},
      link(HostLinkEvent::kLinkDown,
           State::kSuspendedFromListeningAndInternet),
      link(HostLinkEvent::kLinkDown,
           State::kSuspendedFromListeningAndInternet),
      link(HostLinkEvent::kLinkResumed, State::kListeningAndInternet),
      link(HostLinkEvent::kLinkDown,
           State::kSuspendedFromListeningAndInternet),
      link(HostLinkEvent::kLinkUp, State::kConnected),
      host(CONNECTION_LISTENING, State::kListening, true),
      link(HostLinkEvent::kLinkDown, State::kSuspendedFromListening),
      link(HostLinkEvent::kLinkUp, State::kConnected),
      link(HostLinkEvent::kLinkDown, State::kDisconnected),
  };
  router_->Start();
  int request = 0;
  for (const Step& step : steps) {
    // SentResponses keeps growing over the steps, so each step is judged by the difference from
    // this count.
    const size_t replies_before = connector_.SentResponses().size();
    const std::string id = "s" + std::to_string(++request);
    switch (step.kind) {
      case kLink:
        connector_.ReceiveLinkEvent(step.event);
        break;
      case kHost:
        connector_.ReceiveData(Delimited(HostStatus(id, step.status)));
        break;
      case kConnection:
        connector_.ReceiveData(
            Delimited(ConnectionStatus(id, step.status, true)));
        break;
    }
    SCOPED_TRACE(id);
    EXPECT_EQ(router_->protocol_connection_state_for_testing(), step.expected);
    const std::vector<dock_proto::DockResponse> replies =
        connector_.SentResponses();
    // An ASSERT, because replies.back() below needs a reply to be there.
    ASSERT_EQ(replies.size(), replies_before + (step.replied ? 1 : 0));
    if (step.replied) {
      EXPECT_EQ(replies.back().id(), id);
      EXPECT_EQ(replies.back().type(), dock_proto::REQUEST_SUCCESS);
    }
  }
  EXPECT_EQ(metrics_.events().front(), "Quillo.Platform.Usb.Disconnected");
  EXPECT_EQ(metrics_.events()[1], "Quillo.Platform.Usb.Connected");
  // The steps change the state 15 times, so an event is not logged for every change.
  EXPECT_EQ(metrics_.events().size(), 14u);
}

// The value an observer sees depends on when it was read. Start's broadcast still says
// kDisconnected, though it is delivered after the link came up, while the broadcast for the new
// observer already says kConnected.
TEST_F(MessageRouterTest, ObserversHearEveryChangeOnTheirOwnSequence) {
  RecordingObserver first;
  RecordingObserver second;
  router_->AddObserver(&first);
  env_.RunUntilIdle();
  EXPECT_EQ(first.changes,
            (std::vector<std::pair<State, bool>>{{State::kDisconnected, false}}));
  router_->Start();
  router_->AddObserver(&second);
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  // Notifications are posted, never delivered inside the change.
  EXPECT_EQ(first.changes.size(), 1u);
  env_.RunUntilIdle();
  // Start's broadcast, the new observer's broadcast (to both), LinkUp.
  EXPECT_EQ(first.changes,
            (std::vector<std::pair<State, bool>>{{State::kDisconnected, false},
                                                 {State::kDisconnected, false},
                                                 {State::kConnected, false},
                                                 {State::kConnected, false}}));
  // The second observer was added after Start, so it misses that broadcast and hears only the one
  // for its own arrival and the one for the link.
  EXPECT_EQ(second.changes.size(), 2u);
  // The authenticated flag alone is not announced; the next change has it.
  connector_.ReceiveData(Delimited(ConnectionStatus(
      "c", dock_proto::CONNECTION_LISTENING, true)));
  env_.RunUntilIdle();
  EXPECT_EQ(first.changes.back(), std::make_pair(State::kListening, true));
  // Both observers are locals while the router belongs to the fixture and outlives them, so they
  // must be taken off before the test returns.
  router_->RemoveObserver(&second);
  router_->RemoveObserver(&first);
}

// The later registration replaces the earlier one and logs a line. Both are made before Start,
// which shows that callbacks may be added to a router that is not yet running and are kept when it
// starts.
TEST_F(MessageRouterTest, RegisteringATypeTwiceKeepsTheSecondCallback) {
  base::test::ScopedLogCapture logs;
  std::vector<std::string> calls;
  for (const char* name : {"first", "second"}) {
    router_->AddRequestCallback(
        base::BindRepeating(
            [](std::vector<std::string>* calls, std::string name,
               dock_proto::DockRequest) { calls->push_back(name); },
            &calls, std::string(name)),
        5);
  }
  EXPECT_EQ(
      logs.CountContaining("Callback for this request type already exists."),
      1u);
  StartAndLinkUp();
  dock_proto::DovrelDockRequest configuration;
  // This field gives request type 5, the one registered twice above.
  configuration.mutable_dovrel_configuration();
  connector_.ReceiveData(Delimited(VendorRequest("c", 1, configuration)));
  EXPECT_EQ(calls, std::vector<std::string>({"second"}));
}

TEST_F(MessageRouterTest, CallsFromOtherSequencesArePosted) {
  base::Thread thread("other");
  ASSERT_TRUE(thread.Start());
  StartAndLinkUp();
  thread.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](MessageRouter* router, MessageRouterTest* test) {
                       router->SendResponse(test->Response("t", 1),
                                            test->Sent("t"));
                     },
                     router_.get(), this));
  thread.Stop();  // the call has been made and posted
  // The other thread has only posted the work. Nothing is sent until the router's own sequence
  // runs it, so the router's state is not touched from outside.
  EXPECT_EQ(connector_.pending_sends(), 0u);
  env_.RunUntilIdle();
  EXPECT_EQ(connector_.pending_sends(), 1u);
  connector_.CompleteOldestSend(true);
  EXPECT_EQ(sent_, std::vector<std::string>({"t:t/1:true"}));
}

// A large request arriving in dockd's frames is gathered in room made for
// all of it once its length is known, and the room is given back when the
// request has been handled.
TEST_F(MessageRouterTest, ABegunMessageHasRoomForAllOfIt) {
  StartAndLinkUp();
  Handle(8);
  dock_proto::DovrelDockRequest push;
  push.mutable_ota_push()->set_payload(std::string(200000, 'p'));
  const std::string bytes = Delimited(VendorRequest("big", 1, push));
  connector_.ReceiveData(bytes.substr(0, 4088));
  // The first frame already holds the length prefix, so room for the whole request is made at once
  // rather than by repeated growth over some fifty frames.
  EXPECT_GE(router_->buffer_capacity_for_testing(), bytes.size());
  for (size_t offset = 4088; offset < bytes.size(); offset += 4088) {
    connector_.ReceiveData(bytes.substr(offset, 4088));
  }
  EXPECT_EQ(handled_, std::vector<std::string>({"8:big"}));
  EXPECT_LT(router_->buffer_capacity_for_testing(), 100u);
}

// The frame that completes a large request may carry the first bytes of
// the next: once the large one is handled, the room made for it goes back,
// whatever little waits behind it.
TEST_F(MessageRouterTest, TheRoomOfAHandledRequestGoesBack) {
  StartAndLinkUp();
  Handle(1);
  Handle(8);
  dock_proto::DovrelDockRequest push;
  // 1,048,320 bytes of payload leave 256 for the id, the type name in the Any and the field
  // headers, so the request comes close to the size limit without passing it, as the assertion
  // below confirms.
  push.mutable_ota_push()->set_payload(std::string((1 << 20) - 256, 'p'));
  const std::string big = Delimited(VendorRequest("big", 1, push));
  ASSERT_LT(big.size(), kMaxDockMessageSize);
  const std::string small = Delimited(Request("s", 2));
  const struct {
    const char* name;
    std::string next;
    std::vector<std::string> handled;
  } kCases[] = {
      {"nothing behind it", "", {"8:big"}},
      {"a lone byte of a length prefix", "\x80", {"8:big"}},
      {"half of a small request", small.substr(0, small.size() / 2),
       {"8:big"}},
      {"a whole small request", small, {"8:big", "1:s"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    handled_.clear();
    const std::string stream = big + c.next;
    for (size_t offset = 0; offset < stream.size(); offset += 4088) {
      connector_.ReceiveData(stream.substr(offset, 4088));
    }
    EXPECT_EQ(handled_, c.handled);
    // Nothing is left when the small request was handled as well; otherwise the incomplete bytes
    // behind the large one must all still be there.
    const size_t left = c.handled.size() == 2 ? 0 : c.next.size();
    EXPECT_EQ(router_->buffered_bytes_for_testing(), left);
    // Checked against a fixed small bound, since capacity kept from the large request would be
    // about 1 MB.
    EXPECT_LE(router_->buffer_capacity_for_testing(), 4096u);
    // A new link drops what is left.
    connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  }
}

// Stop completes pending sends with false before it returns, so no callback is left waiting, and
// forgets the partial request, so its bytes cannot mix with data of a later connection.
TEST_F(MessageRouterTest, StopFailsSendsInFlightAndDropsData) {
  StartAndLinkUp();
  Handle(1);
  router_->SendResponse(Response("a", 1), Sent("a"));
  connector_.ReceiveData(Delimited(Request("x", 1)).substr(0, 2));
  router_->Stop();
  EXPECT_EQ(sent_, std::vector<std::string>({"a:a/1:false"}));
  EXPECT_EQ(router_->buffered_bytes_for_testing(), 0u);
  EXPECT_EQ(router_->protocol_connection_state_for_testing(),
            State::kDisconnected);
  base::test::ScopedLogCapture logs;
  // The fake still delivers data after Stop, so it is the router that must refuse it.
  connector_.ReceiveData(Delimited(Request("y", 1)));
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(logs.CountContaining("Dropping data when not enabled."), 1u);
}

TEST(MessageRouterLifetimeTest, ARouterNeverStartedIsDestroyedQuietly) {
  base::test::TaskEnvironment env{base::test::TaskEnvironment::MainThreadType::IO};
  DockdConnectorImpl connector(base::BindRepeating([] {
    return base::ScopedFD();
  }));
  FakeMetricsLogger metrics;
  { MessageRouter router(&connector, &metrics); }
  EXPECT_EQ(connector.state_for_testing(), DockdConnectorImpl::State::kInit);
}

}  // namespace
}  // namespace ondrel
