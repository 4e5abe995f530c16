/*
 * Checks the receiver from the client's end: requests go in through a pipe and come out as calls
 * on a fake recorder, whose lists of calls and sources the tests compare. A pipe's receiving end
 * reaches the receiver through an InterfaceBundle, either directly or by way of a broker; pipes of
 * another maker come from child processes. Delivery is asynchronous, so a test has to run the loop
 * until a Flush reply, a closed pipe or a count of calls before it reads the recorder. The wire
 * form is checked apart from this, on a proxy with no receiver behind it.
 */
#include "metrics/metrics_receiver_impl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_loop.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/cpp/external_service.h"
#include "external_mojo/test/child_process.h"
#include "external_mojo/test/raw_message.h"
#include "external_mojo/test/test_util.h"
#include "iot_services/metrics/metrics_logger.h"
#include "metrics/fake_service_metrics_recorder.h"
#include "mojo/public/cpp/bindings/lib/interface_support.h"
#include "mojo/test/pipes_from_child.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

namespace metrics_mojom = ::ondrel::iot::metrics::mojom;
using Calls = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Keeps what a proxy sends instead of sending it.
class CapturingSender : public mojo::internal::MessageSender {
 public:
  void Send(mojo::Message message) override {
    sent.push_back(std::move(message));
  }
  // The response handler is dropped, so a Flush sent through this never completes; the request's
  // bytes are kept in the same list, which leaves `sent` in call order whatever kind of call it
  // was.
  void SendWithResponse(mojo::Message message, ResponseHandler) override {
    sent.push_back(std::move(message));
  }
  std::vector<mojo::Message> sent;
};

// The short header, with no flags and no request id. Requests that expect a response need the
// longer version 1 header, which the tests write out by hand.
Bytes Header(uint32_t ordinal) {
  test::RawWriter writer(ordinal);
  return writer.Take();
}

// Writes each word lowest byte first, whatever the host's byte order: 0x0110 becomes the bytes 10
// 01 00 00. A 64-bit field such as a pointer is therefore given as two words, low half first.
void Append(Bytes* out, std::initializer_list<uint32_t> words) {
  for (uint32_t word : words) {
    for (int i = 0; i < 4; ++i)
      out->push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
}

// The string "n" as an array: header (9 bytes, 1 element), padded to 8.
void AppendName(Bytes* out) { Append(out, {9, 1, 'n', 0}); }

// Each request's wire form: the params struct sizes of the interface and the
// string laid out after the int32 fields.
TEST(MetricsReceiverMojomTest, RequestGoldenBytes) {
  // The proxy writes into the sender at once, so no task environment or pipe is needed. The calls
  // are made in ordinal order, which lets the index in `sent` stand for the ordinal below.
  CapturingSender sender;
  metrics_mojom::MetricsReceiverProxy proxy(&sender);
  proxy.PostHistogram("n", 1, 2, 3, 4);
  proxy.RecordHistogramTime("n", 1, 2, 3, 4);
  proxy.PostEnum("n", 1, 2);
  proxy.PostBool("n", true);
  proxy.PostEvent("n");
  proxy.PostEventWithValue("n", -1);
  proxy.PostRepeatHistogram("n", 1, 2, 3, 4, 5);
  proxy.PostQuilloEventProto(std::string("\x10\x01", 2));
  proxy.PostSparseHistogram("n", 9);
  proxy.Flush(base::BindOnce([] {}));
  ASSERT_EQ(sender.sent.size(), 10u);

  std::vector<Bytes> expected(10);
  for (uint32_t i = 0; i < 9; ++i)
    expected[i] = Header(i);
  // Struct size 32, version 0, then the pointer to the name and the four int32 values. A pointer
  // counts from its own place: it sits at byte 8, and 8 + 24 = 32 is the struct's end, where the
  // string starts.
  Append(&expected[0], {32, 0, 24, 0, 1, 2, 3, 4});
  AppendName(&expected[0]);
  Append(&expected[1], {32, 0, 24, 0, 1, 2, 3, 4});
  AppendName(&expected[1]);
  // Two int32 values fill 8 bytes, so the struct is 8 (header) + 8 (pointer) + 8 = 24 bytes and
  // the name lies 16 past the pointer.
  Append(&expected[2], {24, 0, 16, 0, 1, 2});
  AppendName(&expected[2]);
  // The bool takes the lowest bit of the first word after the pointer; the rest is padding to a
  // multiple of 8, which has to be zero for the comparison to hold.
  Append(&expected[3], {24, 0, 16, 0, 1, 0});
  AppendName(&expected[3]);
  Append(&expected[4], {16, 0, 8, 0});
  AppendName(&expected[4]);
  // -1 travels as its two's complement, 0xFFFFFFFF, and the single int32 is followed by a word of
  // padding.
  Append(&expected[5], {24, 0, 16, 0, 0xFFFFFFFF, 0});
  AppendName(&expected[5]);
  // Five int32 values take 20 bytes and are padded to 24: 8 + 8 + 24 = 40, with the name 40 - 8 =
  // 32 past the pointer.
  Append(&expected[6], {40, 0, 32, 0, 1, 2, 3, 4, 5, 0});
  AppendName(&expected[6]);
  // The serialised event goes as an array of bytes: 8 of header and 2 of content make the 10, then
  // the element count, then the content padded to 8.
  Append(&expected[7], {16, 0, 8, 0, 10, 2, 0x0110, 0});
  Append(&expected[8], {24, 0, 16, 0, 9, 0});
  AppendName(&expected[8]);
  // Flush: a version 1 header with a request id, empty params.
  Append(&expected[9], {32, 1, 0, 9, 1, 0, 0, 0, 8, 0});
  for (size_t i = 0; i < expected.size(); ++i) {
    // A copy, so that blanking the request id leaves the captured message as it was. The id is the
    // last 8 bytes of the 32-byte header, hence offset 24.
    Bytes actual = sender.sent[i].bytes();
    if (i == 9)
      memset(actual.data() + 24, 0, 8);  // Request ids count up.
    EXPECT_EQ(actual, expected[i]) << "ordinal " << i;
  }
}

// The dock service's bundle with the receiver and a fake recorder.
class MetricsReceiverImplTest : public testing::Test {
 protected:
  MetricsReceiverImplTest() {
    receiver_ = std::make_unique<MetricsReceiverImpl>(&bundle_, &recorder_);
  }

  // Binds as a client would, by interface name through the bundle. The remote can be used at once:
  // what is sent before the receiver has taken its end waits in the pipe.
  mojo::Remote<metrics_mojom::MetricsReceiver> Bind() {
    mojo::Remote<metrics_mojom::MetricsReceiver> remote;
    bundle_.BindInterface(metrics_mojom::MetricsReceiver::Name_,
                          remote.BindNewPipeAndPassReceiver().PassPipe());
    return remote;
  }

  // Calls on one pipe are dispatched in order, so once the reply is here every earlier call on
  // `remote` has been handled, whether recorded or refused. Calls on other pipes are not covered.
  // The reply is what ends the loop, so the pipe has to be open.
  void FlushRemote(mojo::Remote<metrics_mojom::MetricsReceiver>& remote) {
    base::RunLoop loop;
    remote->Flush(loop.QuitClosure());
    loop.Run();
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
  InterfaceBundle bundle_;
  FakeServiceMetricsRecorder recorder_;
  // Declared last so that it is destroyed first: it holds plain pointers to the bundle and the
  // recorder above. It is a unique_ptr so that a test can destroy it early while the bundle lives
  // on.
  std::unique_ptr<MetricsReceiverImpl> receiver_;
};

// The argument values differ within a call, so two swapped parameters would show. A bool is
// recorded as an enum with boundary 2, true as sample 1 and false as 0; the event proto is parsed
// on the way, which is why its digest comes out as 77.
TEST_F(MetricsReceiverImplTest, EachMethodCallsTheRecorder) {
  auto remote = Bind();
  remote->PostHistogram("h", 1, 2, 3, 4);
  remote->RecordHistogramTime("t", 1, 2, 3, 4);
  remote->PostEnum("e", 1, 2);
  remote->PostBool("yes", true);
  remote->PostBool("no", false);
  remote->PostEvent("a");
  remote->PostEventWithValue("v", -5);
  remote->PostRepeatHistogram("r", 1, 2, 3, 4, 5);
  QuilloEventProto event;
  event.set_name_digest(77);
  remote->PostQuilloEventProto(event.SerializeAsString());
  remote->PostSparseHistogram("s", 9);
  FlushRemote(remote);
  EXPECT_EQ(recorder_.calls(),
            (Calls{"RecordHistogramCount(h,1,2,3,4)",
                   "RecordHistogramTime(t,1,2,3,4)",
                   "RecordHistogramEnum(e,1,2)", "RecordHistogramEnum(yes,1,2)",
                   "RecordHistogramEnum(no,0,2)", "RecordAction(a)",
                   "RecordActionWithValue(v,-5)",
                   "RecordHistogramCountRepeated(r,1,2,3,4,5)",
                   "RecordQuilloEventProto(77)", "RecordHistogramSparse(s,9)"}));
}

// Each pipe's events are charged to the process that made the pipe: this
// one for its own loggers; any other to its user, all the pipes of all the
// processes of that user together (two children here, each gone at once).
TEST_F(MetricsReceiverImplTest, EventsAreChargedToThePipesMaker) {
  using Remote = mojo::Remote<metrics_mojom::MetricsReceiver>;
  std::vector<Remote> peers;
  for (int child = 0; child < 2; ++child) {
    // One pipe gives two ends: the receiver gets ends[1] and the test keeps ends[0]. The child is
    // the maker of both even though this process now holds them, and it runs as the same user as
    // the test.
    mojo::test::PipesFromChild foreign = mojo::test::MakePipesInChild(1);
    ASSERT_EQ(foreign.ends.size(), 2u);
    ASSERT_NE(foreign.maker, getpid());
    bundle_.BindInterface(metrics_mojom::MetricsReceiver::Name_,
                          std::move(foreign.ends[1]));
    peers.emplace_back(mojo::PendingRemote<metrics_mojom::MetricsReceiver>(
        std::move(foreign.ends[0]), 0));
  }
  auto own = Bind();
  QuilloEventProto event;
  event.set_name_digest(77);
  // This process's pipe comes between the two peers, so a source carried over from an earlier call
  // would show. Flushing before moving on fixes the order of the recorder's lists across the
  // pipes.
  for (Remote* remote : {&peers[0], &own, &peers[1]}) {
    (*remote)->PostEvent("a");
    (*remote)->PostEventWithValue("v", 1);
    (*remote)->PostQuilloEventProto(event.SerializeAsString());
    // Histogram samples too: a source's names come out of its share.
    (*remote)->PostSparseHistogram("s", 1);
    (*remote)->PostBool("b", true);
    FlushRemote(*remote);
  }
  const EventSource peer = EventSource::User(geteuid());
  const EventSource kOwn = EventSource::Own();
  // Three entries per pipe, for its two events and its proto; the sparse and bool samples are
  // listed separately, two per pipe. Both children give the same source, since they run as one
  // user.
  EXPECT_EQ(recorder_.sources(),
            (std::vector<EventSource>{peer, peer, peer, kOwn, kOwn, kOwn, peer,
                                      peer, peer}));
  EXPECT_EQ(recorder_.histogram_sources(),
            (std::vector<EventSource>{peer, peer, kOwn, kOwn, peer, peer}));
}

// Pipes are bounded per maker, per user, for other processes and in all;
// a pipe beyond is closed at once and a closed pipe is uncharged.
class MetricsReceiverPipeLimitsTest : public testing::Test {
 protected:
  using Remote = mojo::Remote<metrics_mojom::MetricsReceiver>;
  // The four bounds differ, so a test can choose numbers at which exactly one of them is reached,
  // and the pipe that is refused tells which one it was.
  static constexpr MetricsReceiverImpl::PipeLimits kLimits{
      .per_process = 2, .per_user = 3, .peers = 4, .all = 6};

  // |count| pipes made by one child (as |user| when given).
  std::vector<Remote> BindFromChild(size_t count,
                                    std::optional<uid_t> user = {}) {
    // The ends come in pairs, the client's at 2 * i and the receiver's at 2 * i + 1. The loop
    // stops at the last whole pair, so it stays within the vector even when the count check above
    // it has failed.
    mojo::test::PipesFromChild made = mojo::test::MakePipesInChild(count, user);
    EXPECT_EQ(made.ends.size(), 2 * count);
    std::vector<Remote> remotes;
    for (size_t i = 0; 2 * i + 1 < made.ends.size(); ++i) {
      bundle_.BindInterface(metrics_mojom::MetricsReceiver::Name_,
                            std::move(made.ends[2 * i + 1]));
      remotes.emplace_back(mojo::PendingRemote<metrics_mojom::MetricsReceiver>(
          std::move(made.ends[2 * i]), 0));
    }
    return remotes;
  }
  // The pipe is made in this process, so its maker is the daemon itself and it counts towards
  // `all` alone.
  Remote BindOwn() {
    Remote remote;
    bundle_.BindInterface(metrics_mojom::MetricsReceiver::Name_,
                          remote.BindNewPipeAndPassReceiver().PassPipe());
    return remote;
  }
  // Which of |remotes| the receiver serves: one event each, and the ones
  // it closed see their pipe closed.
  std::vector<bool> Served(std::vector<Remote*> remotes) {
    // Cleared first, so that a second round in the same test counts its own events and not those
    // of the round before.
    recorder_.Clear();
    for (size_t i = 0; i < remotes.size(); ++i)
      (*remotes[i])->PostEvent(std::to_string(i));
    base::RunLoop().RunUntilIdle();
    // Each remote ends in one of two ways, with its event recorded or its pipe closed, so the wait
    // is over when the two counts add up to the number of remotes: for six pipes of which two are
    // served, 2 calls + 4 closed.
    test::RunUntil([&] {
      size_t closed = 0;
      for (Remote* remote : remotes) closed += !remote->is_connected();
      return recorder_.calls().size() + closed == remotes.size();
    });
    std::vector<bool> served;
    for (Remote* remote : remotes) served.push_back(remote->is_connected());
    // Ties the two views together: as many events were recorded as there are pipes still open, so
    // an open pipe whose event was lost would not pass as served.
    EXPECT_EQ(recorder_.calls().size(),
              static_cast<size_t>(std::count(served.begin(), served.end(), true)));
    return served;
  }
  // The pointers go into the caller's vector, so it must outlive them and must not grow while they
  // are in use.
  static std::vector<Remote*> All(std::vector<Remote>& remotes) {
    std::vector<Remote*> all;
    for (Remote& remote : remotes) all.push_back(&remote);
    return all;
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
  InterfaceBundle bundle_;
  FakeServiceMetricsRecorder recorder_;
  MetricsReceiverImpl receiver_{&bundle_, &recorder_, kLimits};
};

TEST_F(MetricsReceiverPipeLimitsTest, AProcessBeyondItsBound) {
  base::test::ScopedLogCapture log;
  // All six have one maker, so its bound of 2 is reached before the user's bound of 3: the third
  // pipe and those after it are closed.
  std::vector<Remote> pipes = BindFromChild(6);
  EXPECT_EQ(Served(All(pipes)),
            (std::vector<bool>{true, true, false, false, false, false}));
  // One line for the four pipes closed.
  EXPECT_EQ(log.CountContaining("the most pipes for its maker (2) are bound"),
            1u);
}

TEST_F(MetricsReceiverPipeLimitsTest, TheProcessesOfAUserShareTheirBound) {
  std::vector<Remote> first = BindFromChild(2);
  // The second child has one pipe bound when its next is refused, so its own bound of 2 is not the
  // cause. Its first pipe brought the user to 2 + 1 = 3, and the next would make 4.
  std::vector<Remote> second = BindFromChild(2);
  EXPECT_EQ(Served({&first[0], &first[1], &second[0], &second[1]}),
            (std::vector<bool>{true, true, true, false}));
}

TEST_F(MetricsReceiverPipeLimitsTest, AClosedPipeIsUncharged) {
  std::vector<Remote> first = BindFromChild(2);
  EXPECT_EQ(Served(All(first)), (std::vector<bool>{true, true}));
  first[0].reset();
  // Lets the receiver notice the closed end and take the pipe off its counts before the new ones
  // arrive. Without this the user would still stand at 2, and the second new pipe would be refused
  // as its fourth.
  base::RunLoop().RunUntilIdle();
  std::vector<Remote> second = BindFromChild(2);
  // Three of the user's pipes are open: its bound, not beyond it.
  EXPECT_EQ(Served({&first[1], &second[0], &second[1]}),
            (std::vector<bool>{true, true, true}));
}

// The daemon's own loggers are not held to the other processes' bounds,
// nor can those take the room of all.
TEST_F(MetricsReceiverPipeLimitsTest, OwnPipesCountOnlyInAll) {
  std::vector<Remote> own;
  // Four from one process is already more than the bounds of 2 per process and 3 per user, so
  // these being served shows that neither applies to the daemon itself.
  for (int i = 0; i < 4; ++i) own.push_back(BindOwn());
  std::vector<Remote> peers = BindFromChild(2);
  own.push_back(BindOwn());
  own.push_back(BindOwn());
  // Taken after the last push_back, because growing `own` would move the remotes and leave the
  // pointers dangling. The result below follows this list, not the order of binding: six own
  // pipes, then the two of the peer.
  std::vector<Remote*> all = All(own);
  all.push_back(&peers[0]);
  all.push_back(&peers[1]);
  // Four own and two of a peer fill the six; the last two own are closed.
  EXPECT_EQ(Served(all), (std::vector<bool>{true, true, true, true, false,
                                            false, true, true}));
}

TEST_F(MetricsReceiverPipeLimitsTest, OtherUsersShareTheRoomOfOtherProcesses) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make children of other users";
  std::vector<Remote> a = BindFromChild(2, 65534);
  std::vector<Remote> b = BindFromChild(2, 65533);
  // The first two users hold two pipes each, within their own bounds, and together fill the 4 for
  // other processes. This fifth is refused although its maker and its user have none and 2 of the
  // 6 in all are free.
  std::vector<Remote> c = BindFromChild(1, 65532);
  EXPECT_EQ(Served({&a[0], &a[1], &b[0], &b[1], &c[0]}),
            (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(MetricsReceiverImplTest, UnparsableEventIsDroppedAndThePipeStays) {
  base::test::ScopedLogCapture log;
  auto remote = Bind();
  // To the bindings this is a well-formed request carrying three bytes; it is the event inside
  // that does not parse. So the call is dropped and the pipe stays, unlike a request the bindings
  // themselves refuse.
  remote->PostQuilloEventProto("\xff\xff\xff");
  remote->PostEvent("after");
  FlushRemote(remote);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Quillo Event Parsing failed."));
  EXPECT_EQ(recorder_.calls(), (Calls{"RecordAction(after)"}));
  EXPECT_TRUE(remote.is_connected());
}

// A client can repeat a refused call at will: each kind of refusal logs
// one line per interval.
TEST_F(MetricsReceiverImplTest, RepeatedRefusalsAreLoggedAtARate) {
  base::test::ScopedLogCapture log;
  auto remote = Bind();
  const std::string long_name(MetricsReceiverImpl::kMaxNameLength + 1, 'n');
  // 300 refusals of three kinds. The limit on log lines is kept per kind, and the method is part
  // of the kind, so a flood of one does not silence the others. The loop counts on finishing
  // within one interval of real time.
  for (int i = 0; i < 100; ++i) {
    remote->PostSparseHistogram(long_name, i);
    remote->PostEnum(long_name, 1, 3);
    remote->PostQuilloEventProto("\xff\xff\xff");
  }
  FlushRemote(remote);
  EXPECT_TRUE(recorder_.calls().empty());
  EXPECT_EQ(log.CountContaining("MetricsReceiverImpl::PostSparseHistogram: refused"), 1u);
  EXPECT_EQ(log.CountContaining("MetricsReceiverImpl::PostEnum: refused"), 1u);
  EXPECT_EQ(log.CountContaining("Quillo Event Parsing failed."), 1u);
}

// A client's names and texts are bounded before the recorder keeps them:
// each method takes its limit and refuses one byte more, with an ERROR,
// keeping the pipe.
TEST_F(MetricsReceiverImplTest, LongNamesAndTextsAreRefused) {
  using Receiver = MetricsReceiverImpl;
  using Send = void (*)(metrics_mojom::MetricsReceiver*, const std::string&);
  // One row per method: `method` is also the name looked for in the log line, and `send` passes on
  // a text of the length under test. The other arguments are ordinary values, so that length alone
  // decides.
  struct Case {
    const char* method;
    size_t limit;
    Send send;
  };
  const Case cases[] = {
      {"PostHistogram", Receiver::kMaxNameLength,
       [](auto* r, const std::string& n) { r->PostHistogram(n, 1, 1, 10, 5); }},
      {"RecordHistogramTime", Receiver::kMaxNameLength,
       [](auto* r, const std::string& n) {
         r->RecordHistogramTime(n, 1, 1, 10, 5);
       }},
      {"PostEnum", Receiver::kMaxNameLength,
       [](auto* r, const std::string& n) { r->PostEnum(n, 1, 3); }},
      {"PostBool", Receiver::kMaxNameLength,
       [](auto* r, const std::string& n) { r->PostBool(n, true); }},
      {"PostEvent", Receiver::kMaxEventTextLength,
       [](auto* r, const std::string& n) { r->PostEvent(n); }},
      {"PostEventWithValue", Receiver::kMaxNameLength,
       [](auto* r, const std::string& n) { r->PostEventWithValue(n, 1); }},
      {"PostRepeatHistogram", Receiver::kMaxNameLength,
       [](auto* r, const std::string& n) {
         r->PostRepeatHistogram(n, 1, 1, 10, 5, 2);
       }},
      {"PostSparseHistogram", Receiver::kMaxNameLength,
       [](auto* r, const std::string& n) { r->PostSparseHistogram(n, 1); }},
      // An event of exactly |size| bytes: its report fills it up.
      {"PostQuilloEventProto", Receiver::kMaxEventProtoSize,
       [](auto* r, const std::string& n) {
         QuilloEventProto event;
         // Tag and length come off so that the whole event has the size of `n`: for 4096 the
         // report is 4092 bytes, for 4097 it is 4093. Both lengths take a two-byte varint, so the
         // overhead is 4 either way. `n` must have at least 4 characters.
         event.set_audit_report(n.substr(4));  // Tag and length: 4 bytes.
         r->PostQuilloEventProto(event.SerializeAsString());
       }},
  };
  auto remote = Bind();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // A fresh capture for each case, so the line found below was logged by this method and not by
    // one before it.
    base::test::ScopedLogCapture log;
    const size_t before = recorder_.calls().size();
    c.send(remote.get(), std::string(c.limit, 'n'));
    FlushRemote(remote);
    EXPECT_EQ(recorder_.calls().size(), before + 1);

    // One byte more, for instance 257 against 256. The recorder's count must not move, and the
    // Flush that follows completes only because the refusal left the pipe open.
    c.send(remote.get(), std::string(c.limit + 1, 'n'));
    FlushRemote(remote);
    EXPECT_EQ(recorder_.calls().size(), before + 1);
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_ERROR,
        "MetricsReceiverImpl::" + std::string(c.method) + ": refused " +
            std::to_string(c.limit + 1) +
            " bytes from a metrics client (at most " +
            std::to_string(c.limit) + "); dropped"));
  }
  EXPECT_TRUE(remote.is_connected());
}

// Hand-made requests that the bindings must refuse: the pipe closes and the
// recorder hears nothing.
TEST_F(MetricsReceiverImplTest, MalformedRequestsCloseThePipe) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    // The pointer word pair is zero, which means null, and the interface does not let a name be
    // null.
    Bytes b = Header(4);  // PostEvent with a null name.
    Append(&b, {16, 0, 0, 0});
    cases.push_back({"null name", b});
  }
  // The right size is 32, so this takes 8 bytes less and 8 more. For 40 the two extra words make
  // the struct really that long, and the pointer of 32 lands on the name: nothing but the size is
  // wrong.
  for (uint32_t size : {24u, 40u}) {
    Bytes b = Header(0);  // PostHistogram with the wrong size.
    Append(&b, {size, 0, size - 8, 0, 1, 2, 3, 4});
    if (size == 40)
      Append(&b, {0, 0});
    AppendName(&b);
    cases.push_back({"PostHistogram struct of the wrong size", b});
  }
  {
    Bytes b = Header(9);  // Flush without expects-response.
    Append(&b, {8, 0});
    cases.push_back({"Flush without a request id", b});
  }
  {
    // The interface's ordinals run from 0 to 9, so this is the first one past the end.
    Bytes b = Header(10);
    Append(&b, {8, 0});
    cases.push_back({"unknown ordinal", b});
  }
  {
    Bytes b = Header(4);  // Name pointer beyond the message.
    Append(&b, {16, 0, 4096, 0});
    cases.push_back({"name outside the message", b});
  }
  {
    // The array header agrees with itself, 8 + 92 = 100, so the claim can be caught only against
    // the end of the message: just 8 bytes follow it.
    Bytes b = Header(4);  // String claims more bytes than there are.
    Append(&b, {16, 0, 8, 0, 100, 92, 'n', 0});
    cases.push_back({"string longer than the message", b});
  }
  {
    Bytes b;  // PostEvent that expects a response.
    // A version 1 header for ordinal 4 with the expects-response flag and request id 1. The params
    // after it are a correct PostEvent, so the header is the one reason to refuse.
    Append(&b, {32, 1, 0, 4, 1, 0, 1, 0});
    Append(&b, {16, 0, 8, 0});
    AppendName(&b);
    cases.push_back({"one-way method with a request id", b});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::test::ScopedLogCapture log;
    // A new pipe for each case, since the one before has been closed. The bytes are written to it
    // raw because a proxy could not produce them.
    mojo::MessagePipe pipe;
    bundle_.BindInterface(metrics_mojom::MetricsReceiver::Name_,
                          std::move(pipe.handle1));
    test::SendRaw(pipe.handle0, std::move(c.bytes));
    test::WaitForPeerClosed(pipe.handle0);
    // The recorder is not cleared between cases, so this holds for the requests so far, not just
    // the latest.
    EXPECT_TRUE(recorder_.calls().empty());
    EXPECT_GE(log.CountContaining("ondrel.iot.metrics.mojom.MetricsReceiver"),
              1u);
  }
  // Other clients are not affected.
  auto remote = Bind();
  remote->PostEvent("still");
  FlushRemote(remote);
  EXPECT_EQ(recorder_.calls(), (Calls{"RecordAction(still)"}));
}

TEST_F(MetricsReceiverImplTest, SecondReceiverKeepsTheFirstBinder) {
  base::test::ScopedLogCapture log;
  FakeServiceMetricsRecorder other;
  // Stays alive to the end of the test, so the event below could reach `other` if the bundle had
  // taken the second binder.
  MetricsReceiverImpl second(&bundle_, &other);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Local interface "
                           "'ondrel.iot.metrics.mojom.MetricsReceiver' has "
                           "already been added to this bundle."));
  auto remote = Bind();
  remote->PostEvent("x");
  FlushRemote(remote);
  EXPECT_EQ(recorder_.calls().size(), 1u);
  EXPECT_TRUE(other.calls().empty());
}

TEST_F(MetricsReceiverImplTest, BindAfterTheReceiverIsGoneIsDropped) {
  auto remote = Bind();
  // The bundle still has the binder, now with a dead weak reference. Binding again must neither
  // call into the destroyed receiver nor keep the pipe: the end handed over is dropped, and the
  // test sees that as its peer closing.
  receiver_.reset();  // Closes the bound pipe too.
  test::RunUntil([&] { return !remote.is_connected(); });
  mojo::MessagePipe pipe;
  bundle_.BindInterface(metrics_mojom::MetricsReceiver::Name_, std::move(pipe.handle1));
  test::WaitForPeerClosed(pipe.handle0);
  EXPECT_TRUE(recorder_.calls().empty());
}

// The dock service, registered with an in-process broker, serving the
// loggers of the process.
class DockService : public ExternalService {
 public:
  using ExternalService::bundle;
};

class MetricsReceiverThroughBrokerTest : public testing::Test {
 protected:
  MetricsReceiverThroughBrokerTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    // The path exists only once the temporary directory does, hence the optional filled in here.
    // The variable is set before the broker and connector are made, and is put back when the
    // fixture goes.
    properties_dir_.emplace("PROPERTY_STANDIN_DIR",
                            temp_dir_.GetPath().value() + "/properties");
    broker_ = std::make_unique<ExternalMojoBroker>(temp_dir_.GetPath().value() +
                                                   "/broker");
    connector_ = test::ConnectInProcess(broker_.get());
    // The interface is added to the service's bundle before the service is registered, so it is in
    // place when the first bind can arrive through the broker.
    receiver_ =
        std::make_unique<MetricsReceiverImpl>(service_.bundle(), &recorder_);
    connector_->RegisterService("usb_dock", &service_);
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> properties_dir_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
  DockService service_;
  FakeServiceMetricsRecorder recorder_;
  std::unique_ptr<MetricsReceiverImpl> receiver_;
};

TEST_F(MetricsReceiverThroughBrokerTest, TwoLoggersAreServedInOrder) {
  auto dock_logger = std::make_unique<MetricsLogger>(
      connector_.get(), MetricsBackend::kOffline, false);
  // The power service's logger, flushing when it goes.
  auto power_logger = std::make_unique<MetricsLogger>(
      connector_.get(), MetricsBackend::kSplitter, true);
  for (int i = 0; i < 3; ++i) {
    dock_logger->RecordEvent("dock" + std::to_string(i));
    power_logger->RecordEvent("power" + std::to_string(i));
  }
  // By the time this returns the three power events have been recorded. The dock logger has not
  // been flushed, so how many of its events are there is open, and the check picks out the power
  // calls.
  power_logger.reset();  // Flushes: its three events were handed over.
  Calls power;
  for (const std::string& call : recorder_.calls()) {
    if (call.starts_with("RecordAction(power"))
      power.push_back(call);
  }
  EXPECT_EQ(power, (Calls{"RecordAction(power0)", "RecordAction(power1)",
                          "RecordAction(power2)"}));

  // Order is kept within a pipe but not between two, so after all six have arrived the dock events
  // are again compared on their own.
  test::RunUntil([&] { return recorder_.calls().size() == 6; });
  Calls dock;
  for (const std::string& call : recorder_.calls()) {
    if (call.starts_with("RecordAction(dock"))
      dock.push_back(call);
  }
  EXPECT_EQ(dock, (Calls{"RecordAction(dock0)", "RecordAction(dock1)",
                         "RecordAction(dock2)"}));
  // The broker passed their pipes on: still the daemon's own.
  EXPECT_EQ(recorder_.sources(),
            std::vector<EventSource>(6, EventSource::Own()));
}

TEST_F(MetricsReceiverThroughBrokerTest, DeviceEventsArriveWhole) {
  MetricsLogger logger(connector_.get(), MetricsBackend::kOffline, false);
  // Sent as JSON text and read back as one structured event: the name is kept as its hash, and
  // 42.0 comes out as the integer 42.
  logger.RecordEvent(R"({"name":"A.B","value":42.0})");
  test::RunUntil([&] { return !recorder_.calls().empty(); });
  auto logs = recorder_.TakeQuilloLogs();
  ASSERT_EQ(logs->events_size(), 1);
  EXPECT_EQ(logs->events(0).name_digest(), HashMetricName("A.B"));
  EXPECT_EQ(logs->events(0).value(), 42);
}

// The dock's set-up: the broker in a process of its own. The daemon's own
// logger's pipe goes out to the broker and back, and stays the daemon's;
// another process's pipe through the broker is charged to that process.
class MetricsReceiverThroughBrokerProcessTest : public testing::Test {
 protected:
  MetricsReceiverThroughBrokerProcessTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    properties_dir_.emplace("PROPERTY_STANDIN_DIR",
                            temp_dir_.GetPath().value() + "/properties");
    const std::string path = temp_dir_.GetPath().value() + "/broker";
    // The broker is a separate program listening at `path`, so what the tests wait for happens in
    // another process and in real time; this fixture has no mock clock.
    broker_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
        MOJO_BROKER_PROGRAM, "--quillo-mojo-broker-path=" + path});
    connector_ = test::ConnectTo(path);
    receiver_ =
        std::make_unique<MetricsReceiverImpl>(service_.bundle(), &recorder_);
    connector_->RegisterService("usb_dock", &service_);
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> properties_dir_;
  std::unique_ptr<test::ChildProcess> broker_;
  std::unique_ptr<ExternalConnector> connector_;
  DockService service_;
  FakeServiceMetricsRecorder recorder_;
  std::unique_ptr<MetricsReceiverImpl> receiver_;
};

TEST_F(MetricsReceiverThroughBrokerProcessTest, OwnAndOtherPipes) {
  MetricsLogger logger(connector_.get(), MetricsBackend::kOffline, false);
  logger.RecordEvent("Dovrel.Docked");
  // Waits for the daemon's event before the other pipe is bound. The two travel on different
  // pipes, so without this their order in the lists below would not be fixed.
  test::RunUntil([&] { return recorder_.calls().size() == 1; });

  mojo::test::PipesFromChild foreign = mojo::test::MakePipesInChild();
  ASSERT_EQ(foreign.ends.size(), 2u);
  // Goes out through the broker instead of straight into the bundle, so the maker has to survive
  // the trip: the child made the pipe, while this process passes it on and writes to it.
  connector_->BindInterface("usb_dock", metrics_mojom::MetricsReceiver::Name_,
                            std::move(foreign.ends[1]), /*async=*/false);
  mojo::Remote<metrics_mojom::MetricsReceiver> peer(
      mojo::PendingRemote<metrics_mojom::MetricsReceiver>(
          std::move(foreign.ends[0]), 0));
  peer->PostEvent("Peer.Event");
  test::RunUntil([&] { return recorder_.calls().size() == 2; });
  EXPECT_EQ(recorder_.calls(),
            (Calls{"RecordAction(Dovrel.Docked)", "RecordAction(Peer.Event)"}));
  EXPECT_EQ(recorder_.sources(),
            (std::vector<EventSource>{EventSource::Own(),
                                      EventSource::User(geteuid())}));
}

}  // namespace
}  // namespace ondrel
