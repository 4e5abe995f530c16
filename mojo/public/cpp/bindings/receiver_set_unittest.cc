// What a receiver set tells about its receivers: which one a call came on,
// and how much of what was sent back waits unread.
#include "mojo/public/cpp/bindings/receiver_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/test/run_until.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/message_capture.h"
#include "mojo/test/mojom/test_types.mojom.h"
#include "mojo/test/pipes_from_child.h"
#include "mojo/test/store_and_run.h"

namespace mojo {
namespace {

using test::mojom::Echo;

// Answers EchoString and notes which receiver each call came on.
class CallerNotingEcho : public Echo {
 public:
  void EchoString(const std::string& text,
                  EchoStringCallback callback) override {
    callers.push_back(set->current_receiver());
    makers.push_back(set->current_maker());
    std::move(callback).Run(text);
  }
  void EchoEverything(test::mojom::EverythingPtr value,
                      EchoEverythingCallback callback) override {}
  void Ping(int32_t number) override {
    callers.push_back(set->current_receiver());
    if (during_ping)
      std::move(during_ping).Run();
    callers.push_back(set->current_receiver());
  }
  void PassCarrier(test::mojom::CarrierPtr carrier,
                   PassCarrierCallback callback) override {}
  void DropResponse(DropResponseCallback callback) override {}
  void ReportBad() override {}
  void BuildTree(int32_t depth, BuildTreeCallback callback) override {}

  ReceiverSet<Echo>* set = nullptr;
  std::vector<ReceiverId> callers;
  std::vector<std::optional<MakerIds>> makers;  // Of EchoString's callers.
  // Runs inside the next Ping, between its two notes.
  base::OnceClosure during_ping;
};

class ReceiverSetTest : public testing::Test {
 protected:
  ReceiverSetTest() { impl_.set = &set_; }

  std::string EchoString(Remote<Echo>& remote, const std::string& text) {
    std::string result;
    base::RunLoop loop;
    remote->EchoString(text, test::StoreAndRun<const std::string&>(
                                 &result, loop.QuitClosure()));
    loop.Run();
    return result;
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  CallerNotingEcho impl_;
  ReceiverSet<Echo> set_;
};

TEST_F(ReceiverSetTest, CurrentReceiverNamesTheCallerOnlyDuringItsCall) {
  Remote<Echo> a, b;
  const ReceiverId id_a = set_.Add(&impl_, a.BindNewPipeAndPassReceiver());
  const ReceiverId id_b = set_.Add(&impl_, b.BindNewPipeAndPassReceiver());
  EchoString(b, "1");
  EchoString(a, "2");
  b->Ping(3);
  EchoString(b, "4");
  EXPECT_EQ(impl_.callers,
            (std::vector<ReceiverId>{id_b, id_a, id_b, id_b, id_b}));
  EXPECT_EQ(set_.current_receiver(), 0u);
}

// current_maker() names who made the pipe of the receiver a call came on
// (another process, or this one), and of the one whose pipe closed in the
// disconnect handler; this process outside any call (one made directly).
TEST_F(ReceiverSetTest, CurrentMakerNamesWhoMadeTheCallersPipe) {
  test::PipesFromChild foreign = test::MakePipesInChild();
  ASSERT_EQ(foreign.ends.size(), 2u);
  ASSERT_NE(foreign.maker, getpid());
  const MakerIds child{geteuid(), foreign.maker};
  Remote<Echo> own;
  Remote<Echo> theirs(PendingRemote<Echo>(std::move(foreign.ends[0]), 0));
  set_.Add(&impl_, own.BindNewPipeAndPassReceiver());
  set_.Add(&impl_, PendingReceiver<Echo>(std::move(foreign.ends[1])));
  std::vector<std::optional<MakerIds>> in_disconnect_handler;
  set_.set_disconnect_handler(base::BindRepeating(
      [&] { in_disconnect_handler.push_back(set_.current_maker()); }));

  EchoString(theirs, "1");
  EchoString(own, "2");
  EXPECT_EQ(impl_.makers,
            (std::vector<std::optional<MakerIds>>{child, OwnMakerIds()}));
  EXPECT_EQ(set_.current_maker(), OwnMakerIds());

  theirs.reset();
  ASSERT_TRUE(base::test::RunUntilWithin(
      [&] { return !in_disconnect_handler.empty(); }));
  EXPECT_EQ(in_disconnect_handler,
            std::vector<std::optional<MakerIds>>{child});
  EXPECT_EQ(set_.current_maker(), OwnMakerIds());
}

// A call or a closed pipe handled in a run loop inside another call: once
// it is over, current_receiver() names the outer call's receiver again,
// and nothing once that call is over too. The disconnect handler sees the
// closed pipe's receiver, and nothing after it returns.
TEST_F(ReceiverSetTest, CurrentReceiverIsRestoredAfterNestedWork) {
  for (bool nested_disconnect : {false, true}) {
    SCOPED_TRACE(nested_disconnect ? "disconnect" : "call");
    impl_.callers.clear();
    Remote<Echo> a, b;
    const ReceiverId id_a = set_.Add(&impl_, a.BindNewPipeAndPassReceiver());
    const ReceiverId id_b = set_.Add(&impl_, b.BindNewPipeAndPassReceiver());
    std::vector<ReceiverId> in_disconnect_handler;
    set_.set_disconnect_handler(base::BindRepeating(
        [&] { in_disconnect_handler.push_back(set_.current_receiver()); }));
    base::RunLoop outer_done;
    impl_.during_ping = base::BindOnce([&] {
      base::RunLoop nested(base::RunLoop::Type::kNestableTasksAllowed);
      if (nested_disconnect) {
        set_.set_disconnect_handler(base::BindRepeating([&] {
          in_disconnect_handler.push_back(set_.current_receiver());
          nested.Quit();
        }));
        b.reset();
      } else {
        b->EchoString("inner", base::BindOnce([&](const std::string&) {
                        nested.Quit();
                      }));
      }
      nested.Run();
      outer_done.Quit();
    });
    a->Ping(1);
    outer_done.Run();
    if (nested_disconnect) {
      EXPECT_EQ(in_disconnect_handler, std::vector<ReceiverId>{id_b});
      EXPECT_EQ(impl_.callers, (std::vector<ReceiverId>{id_a, id_a}));
    } else {
      EXPECT_EQ(impl_.callers, (std::vector<ReceiverId>{id_a, id_b, id_a}));
    }
    EXPECT_EQ(set_.current_receiver(), 0u);

    // A disconnect handled outside any call.
    in_disconnect_handler.clear();
    set_.set_disconnect_handler(base::BindRepeating(
        [&] { in_disconnect_handler.push_back(set_.current_receiver()); }));
    a.reset();
    task_environment_.RunUntilIdle();
    EXPECT_EQ(in_disconnect_handler, std::vector<ReceiverId>{id_a});
    EXPECT_EQ(set_.current_receiver(), 0u);
    set_.Clear();
  }
}

// Replies to a peer that does not read wait in the pipe's queue; the peer
// reading empties it, and removing the receiver with its queue frees it at
// once and closes the pipe after what the socket already took.
TEST_F(ReceiverSetTest, QueuedOutgoingBytesFollowAPeerThatDoesNotRead) {
  const std::string text(64 * 1024, 'x');
  constexpr size_t kRequests =
      40;  // 2.5 MiB of replies: more than a socket holds.
  const size_t all_replies = kRequests * text.size();
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "removed, discarding" : "peer reads");
    impl_.callers.clear();
    // The client end is a bare pipe: nothing reads the replies until the
    // test does.
    MessagePipe pipe;
    const ReceiverId id =
        set_.Add(&impl_, PendingReceiver<Echo>(std::move(pipe.handle1)));
    EXPECT_EQ(set_.QueuedOutgoingBytes(id), 0u);
    test::CapturingSender sender;
    test::mojom::EchoProxy proxy(&sender);
    for (size_t i = 0; i < kRequests; ++i)
      proxy.EchoString(text, base::BindOnce([](const std::string&) {}));
    for (Message& message : sender.sent)
      pipe.handle0.endpoint()->Send(message.TakeRaw());
    while (impl_.callers.size() < kRequests) task_environment_.RunUntilIdle();
    const size_t queued = set_.QueuedOutgoingBytes(id);
    EXPECT_GT(queued, 1024u * 1024);
    EXPECT_LT(queued, all_replies + kRequests * 64);
    EXPECT_EQ(set_.QueuedOutgoingBytes(id + 1), 0u);  // Unknown id.

    if (discard) {
      EXPECT_TRUE(set_.RemoveDiscardingUnsent(id));
    }
    // Read on the pipes' own thread.
    std::atomic<size_t> received{0};
    std::atomic<bool> closed{false};
    core::Endpoint::Client reader;
    reader.on_message = [&received](core::RawMessage message) {
      received += message.bytes.size();
    };
    reader.on_peer_closed = [&closed] { closed = true; };
    pipe.handle0.endpoint()->SetClient(std::move(reader));
    if (discard) {
      while (!closed) task_environment_.RunUntilIdle();
      EXPECT_LT(received, all_replies - queued / 2);
    } else {
      while (set_.QueuedOutgoingBytes(id) > 0) task_environment_.RunUntilIdle();
    }
    pipe.handle0.endpoint()->SetClient({});
  }
}

// A set at its bound makes room for a new receiver by closing the one that
// has gone longest without a message. Each row runs |steps| on receivers
// named by their index, in a set of at most 3, then binds one more.
TEST_F(ReceiverSetTest, AtItsBoundTheReceiverIdleLongestMakesRoom) {
  enum class Do { kAdd, kCall, kClose, kWait };
  struct Step {
    Do what;
    size_t receiver = 0;
  };
  constexpr size_t kNone = SIZE_MAX;
  const struct {
    const char* name;
    std::vector<Step> steps;
    // Index of the receiver closed by the last bind, or kNone.
    size_t closed;
  } cases[] = {
      {"the one bound first, idle since",
       {{Do::kAdd, 0}, {Do::kWait}, {Do::kAdd, 1}, {Do::kWait}, {Do::kAdd, 2}},
       0},
      {"one that just got a message is kept",
       {{Do::kAdd, 0}, {Do::kWait}, {Do::kAdd, 1}, {Do::kWait}, {Do::kAdd, 2},
        {Do::kWait}, {Do::kCall, 0}},
       1},
      {"a message counts even in the instant others were bound",
       {{Do::kAdd, 0}, {Do::kAdd, 1}, {Do::kAdd, 2}, {Do::kCall, 0}},
       1},
      {"idle since its last message, not since it was bound",
       {{Do::kAdd, 0}, {Do::kAdd, 1}, {Do::kCall, 1}, {Do::kWait},
        {Do::kAdd, 2}, {Do::kWait}, {Do::kCall, 0}},
       1},
      {"a closed receiver frees its place",
       {{Do::kAdd, 0}, {Do::kWait}, {Do::kAdd, 1}, {Do::kWait}, {Do::kAdd, 2},
        {Do::kClose, 1}},
       kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_.Clear();
    set_.set_max_receivers(3);
    std::vector<ReceiverId> gone;
    set_.set_disconnect_handler(
        base::BindRepeating([&] { gone.push_back(set_.current_receiver()); }));
    std::vector<std::unique_ptr<Remote<Echo>>> remotes;
    std::vector<bool> disconnected;
    std::vector<ReceiverId> ids;
    auto add = [&] {
      const size_t index = remotes.size();
      remotes.push_back(std::make_unique<Remote<Echo>>());
      disconnected.push_back(false);
      ids.push_back(
          set_.Add(&impl_, remotes.back()->BindNewPipeAndPassReceiver()));
      remotes.back()->set_disconnect_handler(base::BindOnce(
          [](std::vector<bool>* flags, size_t i) { (*flags)[i] = true; },
          &disconnected, index));
    };
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Do::kAdd:
          add();
          break;
        case Do::kCall:
          EchoString(*remotes[step.receiver], "hi");
          break;
        case Do::kClose:
          remotes[step.receiver]->reset();
          ASSERT_TRUE(base::test::RunUntilWithin(
              [&] { return !set_.HasReceiver(ids[step.receiver]); }));
          gone.clear();
          break;
        case Do::kWait:
          task_environment_.FastForwardBy(base::Seconds(1));
          break;
      }
    }
    add();  // Beyond the bound unless a place was freed.
    EXPECT_EQ(set_.size(), 3u);
    for (size_t i = 0; i + 1 < remotes.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == c.closed) {
        EXPECT_FALSE(set_.HasReceiver(ids[i]));
        EXPECT_TRUE(base::test::RunUntilWithin([&] { return disconnected[i]; }));
      } else if (remotes[i]->is_bound()) {
        ASSERT_TRUE(set_.HasReceiver(ids[i]));
        EXPECT_EQ(EchoString(*remotes[i], "still"), "still");
      }
    }
    EXPECT_EQ(gone, c.closed == kNone
                        ? std::vector<ReceiverId>{}
                        : std::vector<ReceiverId>{ids[c.closed]});
    EXPECT_EQ(set_.current_receiver(), 0u);
  }
}

// Pipes another process made go before this process's own, however long
// those have been idle: a flood of another's pipes does not cut the
// process's own connections to a service it hosts.
TEST_F(ReceiverSetTest, AnotherProcesssPipesMakeRoomBeforeThisProcesss) {
  set_.set_max_receivers(3);
  Remote<Echo> own;
  const ReceiverId own_id =
      set_.Add(&impl_, own.BindNewPipeAndPassReceiver());
  task_environment_.FastForwardBy(base::Seconds(1));
  test::PipesFromChild made = test::MakePipesInChild(3);
  ASSERT_EQ(made.ends.size(), 6u);
  std::vector<Remote<Echo>> others;
  std::vector<ReceiverId> other_ids;
  for (size_t i = 0; i < 3; ++i) {
    others.emplace_back(
        PendingRemote<Echo>(std::move(made.ends[2 * i]), 0));
    other_ids.push_back(set_.Add(
        &impl_, PendingReceiver<Echo>(std::move(made.ends[2 * i + 1]))));
    task_environment_.FastForwardBy(base::Seconds(1));
  }
  ASSERT_TRUE(set_.HasReceiver(own_id));
  EXPECT_FALSE(set_.HasReceiver(other_ids[0]));
  EXPECT_TRUE(set_.HasReceiver(other_ids[1]));
  EXPECT_TRUE(set_.HasReceiver(other_ids[2]));
  EXPECT_EQ(EchoString(own, "still"), "still");
}

// An invalid pending receiver takes no place and makes none: at the bound
// it closes no live receiver.
TEST_F(ReceiverSetTest, AnInvalidReceiverAtTheBoundClosesNothing) {
  set_.set_max_receivers(2);
  std::vector<Remote<Echo>> remotes(2);
  for (Remote<Echo>& remote : remotes)
    set_.Add(&impl_, remote.BindNewPipeAndPassReceiver());
  ASSERT_EQ(set_.Add(&impl_, PendingReceiver<Echo>()), 0u);
  EXPECT_EQ(set_.size(), 2u);
  for (Remote<Echo>& remote : remotes)
    EXPECT_EQ(EchoString(remote, "still"), "still");
}

// Any peer can make a set close receivers at will: one WARNING line per
// 10 s for the whole process, the next telling how many were held back.
TEST_F(ReceiverSetTest, ClosingForRoomIsLoggedAtARate) {
  base::test::ScopedLogCapture log;
  const std::string line = "Closed the pipe of '" + std::string(Echo::Name_) +
                           "' that had gone longest without a message";
  set_.set_max_receivers(1);
  std::vector<Remote<Echo>> remotes(1);
  set_.Add(&impl_, remotes.back().BindNewPipeAndPassReceiver());
  auto bind_one_more = [&] {
    remotes.emplace_back();
    set_.Add(&impl_, remotes.back().BindNewPipeAndPassReceiver());
  };
  // The first line once the interval has passed since the last one (which
  // an earlier test may have written later in its own mock time).
  for (int i = 0; i < 1000 && log.CountContaining(line) == 0; ++i) {
    task_environment_.AdvanceClock(mojo::internal::kEvictionLogInterval);
    bind_one_more();
  }
  ASSERT_EQ(log.CountContaining(line), 1u);
  EXPECT_EQ(log.CountContaining(
                "that had gone longest without a message (10 s) to bind "
                "another: at most 1 are bound at once"),
            1u);
  for (int i = 0; i < 3; ++i)
    bind_one_more();
  task_environment_.AdvanceClock(mojo::internal::kEvictionLogInterval -
                                 base::Milliseconds(1));
  bind_one_more();
  EXPECT_EQ(log.CountContaining(line), 1u);
  task_environment_.AdvanceClock(base::Milliseconds(1));
  bind_one_more();
  EXPECT_EQ(log.CountContaining(line), 2u);
  // The line that came first may count lines an earlier test held back.
  EXPECT_EQ(log.messages().back(),
            line + " (0 s) to bind another: at most 1 are bound at once"
                   " (4 more since the last line)");
  EXPECT_EQ(set_.size(), 1u);
}

}  // namespace
}  // namespace mojo
