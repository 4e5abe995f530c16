// What a receiver lets wait unsent on its pipe when the peer does not read
// the replies: within the bounds everything is kept for the peer; beyond
// them the pipe is closed and what waited (pipe ends included) is freed.
#include "mojo/public/cpp/bindings/unsent_limits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/self_owned_receiver.h"
#include "mojo/test/message_capture.h"
#include "mojo/test/mojom/test_types.mojom.h"

namespace mojo {
namespace {

using test::mojom::Echo;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// Answers EchoString and PassCarrier, counting the calls in |*answered|;
// runs |on_destroyed| when it goes.
class ReplyingEcho : public Echo {
 public:
  explicit ReplyingEcho(std::atomic<size_t>* answered,
                        base::OnceClosure on_destroyed = {})
      : answered_(answered), on_destroyed_(std::move(on_destroyed)) {}
  ~ReplyingEcho() override {
    if (on_destroyed_)
      std::move(on_destroyed_).Run();
  }
  void EchoString(const std::string& text,
                  EchoStringCallback callback) override {
    ++*answered_;
    std::move(callback).Run(text);
  }
  void EchoEverything(test::mojom::EverythingPtr value,
                      EchoEverythingCallback callback) override {}
  void Ping(int32_t number) override {}
  void PassCarrier(test::mojom::CarrierPtr carrier,
                   PassCarrierCallback callback) override {
    ++*answered_;
    std::move(callback).Run(std::move(carrier));
  }
  void DropResponse(DropResponseCallback callback) override {}
  void ReportBad() override {}
  void BuildTree(int32_t depth, BuildTreeCallback callback) override {}

 private:
  std::atomic<size_t>* const answered_;
  base::OnceClosure on_destroyed_;
};

// Notes that a pipe end's peer has closed, read on the pipes' own thread.
class ClosureWatch {
 public:
  explicit ClosureWatch(ScopedMessagePipeHandle end) : end_(std::move(end)) {
    core::Endpoint::Client client;
    client.on_message = [this](core::RawMessage message) {
      received_ += message.bytes.size();
      ++messages_;
    };
    client.on_peer_closed = [this] { closed_ = true; };
    end_.endpoint()->SetClient(std::move(client));
  }
  ~ClosureWatch() { end_.endpoint()->SetClient({}); }

  bool closed() const { return closed_; }
  size_t received() const { return received_; }
  size_t messages() const { return messages_; }

 private:
  ScopedMessagePipeHandle end_;
  std::atomic<bool> closed_{false};
  std::atomic<size_t> received_{0};
  std::atomic<size_t> messages_{0};
};

class UnsentLimitsTest : public testing::Test {
 protected:
  // Runs the loop until |done| (the kernel and the I/O thread move bytes
  // in real time); false after 10 s.
  template <typename Predicate>
  bool RunUntil(Predicate done) {
    for (int i = 0; i < 10000 && !done(); ++i) {
      task_environment_.RunUntilIdle();
      usleep(1000);
    }
    return done();
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
};

// A peer writes requests into a receiver's pipe and reads nothing, then
// (for the rows that keep the pipe) reads everything.
TEST_F(UnsentLimitsTest, APipeIsClosedOnlyBeyondItsBounds) {
  enum class Owner { kSet, kReceiver, kSelfOwned };
  constexpr size_t kNone = 0;
  const struct Case {
    const char* name;
    Owner owner;
    std::optional<UnsentLimits> limits;  // Set after binding.
    size_t texts;                        // EchoString requests of 64 KiB,
    size_t text_bytes;                   // unless this says otherwise.
    size_t carriers;  // Then PassCarrier requests, a pipe end in each.
    bool closed;
  } cases[] = {
      {"replies beyond the default", Owner::kSet, {}, 100, 64 * kKiB, kNone,
       true},
      {"replies within the default", Owner::kSet, {}, 50, 64 * kKiB, kNone,
       false},
      {"one reply of 3 MiB", Owner::kSet, {}, 1, 3 * kMiB, kNone, false},
      {"bounds raised after binding", Owner::kSet,
       UnsentLimits{SIZE_MAX, SIZE_MAX}, 100, 64 * kKiB, kNone, false},
      {"bytes bound lowered after binding", Owner::kSet,
       UnsentLimits{512 * kKiB, 128}, 12, 64 * kKiB, kNone, true},
      // The socket is full of text before the pipe ends come.
      {"pipe ends beyond the bound", Owner::kSet, UnsentLimits{SIZE_MAX, 4},
       8, 64 * kKiB, 5, true},
      {"pipe ends up to the bound", Owner::kSet, UnsentLimits{SIZE_MAX, 4}, 8,
       64 * kKiB, 4, false},
      {"a receiver", Owner::kReceiver, {}, 100, 64 * kKiB, kNone, true},
      {"a self-owned receiver", Owner::kSelfOwned, {}, 100, 64 * kKiB, kNone,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client end is a bare pipe: the test writes requests into it.
    MessagePipe pipe;
    PendingReceiver<Echo> pending(std::move(pipe.handle1));
    std::atomic<size_t> answered{0};
    ReplyingEcho impl(&answered);
    ReceiverSet<Echo> set;
    Receiver<Echo> receiver(&impl);
    std::vector<ReceiverId> disconnected;
    bool impl_destroyed = false;
    ReceiverId id = 0;
    switch (c.owner) {
      case Owner::kSet:
        id = set.Add(&impl, std::move(pending));
        set.set_disconnect_handler(base::BindRepeating(
            [](ReceiverSet<Echo>* set, std::vector<ReceiverId>* out) {
              out->push_back(set->current_receiver());
            },
            &set, &disconnected));
        if (c.limits)
          set.set_unsent_limits(*c.limits);
        break;
      case Owner::kReceiver:
        receiver.Bind(std::move(pending));
        receiver.set_disconnect_handler(base::BindOnce(
            [](std::vector<ReceiverId>* out) { out->push_back(0); },
            &disconnected));
        if (c.limits)
          receiver.set_unsent_limits(*c.limits);
        break;
      case Owner::kSelfOwned:
        MakeSelfOwnedReceiver(
            std::make_unique<ReplyingEcho>(
                &answered, base::BindOnce([](bool* destroyed) { *destroyed = true; },
                                          &impl_destroyed)),
            std::move(pending));
        break;
    }

    test::CapturingSender sender;
    test::mojom::EchoProxy proxy(&sender);
    const std::string text(c.text_bytes, 'x');
    for (size_t i = 0; i < c.texts; ++i)
      proxy.EchoString(text, base::DoNothing());
    // The far ends of the pipe ends the replies carry.
    std::vector<std::unique_ptr<ClosureWatch>> carried;
    for (size_t i = 0; i < c.carriers; ++i) {
      MessagePipe carried_pipe;
      auto carrier = test::mojom::Carrier::New();
      carrier->pipe = std::move(carried_pipe.handle0);
      proxy.PassCarrier(std::move(carrier), base::DoNothing());
      carried.push_back(
          std::make_unique<ClosureWatch>(std::move(carried_pipe.handle1)));
    }
    const size_t requests = sender.sent.size();
    for (Message& message : sender.sent)
      pipe.handle0.endpoint()->Send(message.TakeRaw());

    const auto owner_saw_closure = [&] {
      return !disconnected.empty() || impl_destroyed;
    };
    if (c.closed) {
      ASSERT_TRUE(RunUntil(owner_saw_closure));
      if (c.owner == Owner::kSet) {
        EXPECT_EQ(disconnected, std::vector<ReceiverId>{id});
        EXPECT_FALSE(set.HasReceiver(id));
      }
      // The pipe ends that waited are closed while the peer reads nothing.
      EXPECT_TRUE(RunUntil([&] {
        for (const auto& watch : carried) {
          if (!watch->closed())
            return false;
        }
        return true;
      }));
      ClosureWatch peer(std::move(pipe.handle0));
      ASSERT_TRUE(RunUntil([&] { return peer.closed(); }));
      EXPECT_LT(peer.received(), c.texts * c.text_bytes);
    } else {
      // Every request is answered; the replies wait for the peer.
      ASSERT_TRUE(RunUntil([&] { return answered == requests; }));
      task_environment_.RunUntilIdle();
      for (const auto& watch : carried)
        EXPECT_FALSE(watch->closed());
      ClosureWatch peer(std::move(pipe.handle0));
      ASSERT_TRUE(RunUntil([&] { return peer.messages() == requests; }));
      EXPECT_FALSE(owner_saw_closure());
    }
  }
}

// Requests written into |client| (the bare client end of a receiver's
// pipe) by a peer that reads nothing: |texts| EchoString of 64 KiB, then
// |carriers| PassCarrier with a pipe end each. Returns how many.
size_t SendUnread(const ScopedMessagePipeHandle& client,
                  size_t texts,
                  size_t carriers) {
  test::CapturingSender sender;
  test::mojom::EchoProxy proxy(&sender);
  const std::string text(64 * kKiB, 'x');
  for (size_t i = 0; i < texts; ++i)
    proxy.EchoString(text, base::DoNothing());
  for (size_t i = 0; i < carriers; ++i) {
    auto carrier = test::mojom::Carrier::New();
    carrier->pipe = MessagePipe().handle0;
    proxy.PassCarrier(std::move(carrier), base::DoNothing());
  }
  for (Message& message : sender.sent)
    client.endpoint()->Send(message.TakeRaw());
  return sender.sent.size();
}

// Pipes that each stay within their own bounds but together leave more
// than kUnsentLimitsInAll: the one that leaves the most is closed (on its
// own sequence), the others keep everything for their peers. The pipes
// fill one after the other.
TEST_F(UnsentLimitsTest, PipesTogetherAreBoundedToo) {
  struct Pipe {
    size_t texts;
    size_t carriers;
    bool on_thread;  // Else on the main thread.
    bool closed;
  };
  const struct Case {
    const char* name;
    std::vector<Pipe> pipes;
  } cases[] = {
      // 3.5, 3 and 2.5 MiB of replies, of which the sockets take some
      // 200 KiB each.
      {"bytes", {{56, 0, false, true}, {48, 0, false, false},
                 {40, 0, false, false}}},
      {"bytes, the most on another thread",
       {{56, 0, true, true}, {48, 0, false, false}, {40, 0, false, false}}},
      {"bytes, the pipe that fills last leaves the most",
       {{40, 0, false, false}, {44, 0, false, false}, {62, 0, false, true}}},
      // The socket is full of text before the pipe ends come.
      {"pipe ends",
       {{8, 100, false, false}, {8, 120, false, true}, {8, 100, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Thread thread("receivers");
    ASSERT_TRUE(thread.StartWithOptions({base::MessagePumpType::IO, 0}));
    ReceiverSet<Echo> set;
    std::vector<ReceiverId> closed_on_main;
    set.set_disconnect_handler(base::BindRepeating(
        [](ReceiverSet<Echo>* set, std::vector<ReceiverId>* out) {
          out->push_back(set->current_receiver());
        },
        &set, &closed_on_main));
    std::atomic<size_t> answered{0};
    ReplyingEcho impl(&answered);
    std::atomic<bool> closed_on_thread{false};
    std::vector<MessagePipe> clients(c.pipes.size());
    std::vector<ReceiverId> ids;
    std::vector<size_t> requests;
    for (size_t i = 0; i < c.pipes.size(); ++i) {
      PendingReceiver<Echo> pending(std::move(clients[i].handle1));
      if (c.pipes[i].on_thread) {
        thread.task_runner()->PostTask(
            FROM_HERE,
            base::BindOnce(
                [](PendingReceiver<Echo> pending, std::atomic<size_t>* answered,
                   std::atomic<bool>* closed) {
                  MakeSelfOwnedReceiver(
                      std::make_unique<ReplyingEcho>(
                          answered, base::BindOnce(
                                        [](std::atomic<bool>* closed) {
                                          *closed = true;
                                        },
                                        closed)),
                      std::move(pending));
                },
                std::move(pending), &answered, &closed_on_thread));
        ids.push_back(0);
      } else {
        ids.push_back(set.Add(&impl, std::move(pending)));
      }
      const size_t before = answered;
      requests.push_back(SendUnread(clients[i].handle0, c.pipes[i].texts,
                                    c.pipes[i].carriers));
      ASSERT_TRUE(RunUntil([&] {
        return answered == before + requests.back() ||
               !closed_on_main.empty() || closed_on_thread;
      }));
    }
    ASSERT_TRUE(
        RunUntil([&] { return !closed_on_main.empty() || closed_on_thread; }));
    task_environment_.RunUntilIdle();
    for (size_t i = 0; i < c.pipes.size(); ++i) {
      SCOPED_TRACE(i);
      const Pipe& pipe = c.pipes[i];
      if (pipe.on_thread) {
        EXPECT_EQ(closed_on_thread.load(), pipe.closed);
      } else {
        EXPECT_EQ(std::count(closed_on_main.begin(), closed_on_main.end(),
                             ids[i]) == 1,
                  pipe.closed);
      }
      if (pipe.closed)
        continue;
      ClosureWatch peer(std::move(clients[i].handle0));
      EXPECT_TRUE(RunUntil([&] { return peer.messages() == requests[i]; }));
    }
    set.Clear();
    thread.Stop();
  }
}

// Peers that read nothing, each within its pipe's bounds, and later a
// peer that asks for a large reply (its socket takes the first bytes at
// once) and reads it: together they leave more than kUnsentLimitsInAll
// once that reply is sent, and its pipe leaves the most. Pipes whose
// sockets stopped taking anything are closed, as many as it takes to come
// back within the bound; the reading peer gets its whole reply.
TEST_F(UnsentLimitsTest, PipesWhosePeersReadAreClosedLast) {
  const struct Case {
    const char* name;
    size_t hoarders;  // Each leaves 1.5 MiB, less what its socket takes.
    size_t closed;
  } cases[] = {
      {"one closure brings them within", 4, 1},
      {"two closures bring them within", 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiverSet<Echo> set;
    std::vector<ReceiverId> closed;
    set.set_disconnect_handler(base::BindRepeating(
        [](ReceiverSet<Echo>* set, std::vector<ReceiverId>* out) {
          out->push_back(set->current_receiver());
        },
        &set, &closed));
    std::atomic<size_t> answered{0};
    ReplyingEcho impl(&answered);
    MessagePipe reader;
    const ReceiverId reader_id =
        set.Add(&impl, PendingReceiver<Echo>(std::move(reader.handle1)));
    std::vector<MessagePipe> hoarders(c.hoarders);
    for (MessagePipe& pipe : hoarders) {
      set.Add(&impl, PendingReceiver<Echo>(std::move(pipe.handle1)));
      const size_t before = answered;
      const size_t requests = SendUnread(pipe.handle0, 24, 0);
      ASSERT_TRUE(RunUntil([&] { return answered == before + requests; }));
    }
    ASSERT_TRUE(closed.empty());
    task_environment_.AdvanceClock(base::TimeDelta::FromSeconds(1));
    test::CapturingSender sender;
    test::mojom::EchoProxy(&sender).EchoString(
        std::string(3 * kMiB + kMiB / 2, 'r'), base::DoNothing());
    reader.handle0.endpoint()->Send(sender.sent[0].TakeRaw());
    // The peer reads once the choice is made, so that what its pipe leaves
    // then does not depend on how fast it reads.
    ASSERT_TRUE(RunUntil([&] { return closed.size() >= c.closed; }));
    task_environment_.RunUntilIdle();
    EXPECT_EQ(closed.size(), c.closed);
    EXPECT_EQ(std::count(closed.begin(), closed.end(), reader_id), 0);
    ClosureWatch peer(std::move(reader.handle0));
    EXPECT_TRUE(RunUntil([&] { return peer.messages() == 1; }));
    EXPECT_FALSE(peer.closed());
    set.Clear();
  }
}

// The closures are logged at most once per interval for the whole
// process; the next line tells how many were held back.
TEST_F(UnsentLimitsTest, ClosuresAreLoggedAtALimitedRate) {
  base::test::ScopedLogCapture log;
  const std::string line =
      "Closed a pipe of 'mojo.test.mojom.Echo' whose peer leaves ";
  const auto close_one = [&] {
    MessagePipe pipe;
    std::atomic<size_t> answered{0};
    ReplyingEcho impl(&answered);
    Receiver<Echo> receiver(&impl,
                            PendingReceiver<Echo>(std::move(pipe.handle1)));
    receiver.set_unsent_limits({kKiB, 0});
    bool closed = false;
    receiver.set_disconnect_handler(
        base::BindOnce([](bool* closed) { *closed = true; }, &closed));
    test::CapturingSender sender;
    test::mojom::EchoProxy proxy(&sender);
    // Enough to fill the socket and wait beyond 1 KiB.
    for (int i = 0; i < 8; ++i)
      proxy.EchoString(std::string(64 * kKiB, 'x'), base::DoNothing());
    for (Message& message : sender.sent)
      pipe.handle0.endpoint()->Send(message.TakeRaw());
    ASSERT_TRUE(RunUntil([&] { return closed; }));
  };
  for (int i = 0; i < 3; ++i)
    close_one();
  EXPECT_LE(log.CountContaining(line), 1u);
  log.Clear();
  // The next line comes once the interval has passed since the last one
  // (which an earlier test may have written later in its own mock time).
  for (int i = 0; i < 1000 && log.CountContaining(line) == 0; ++i) {
    task_environment_.AdvanceClock(kUnsentLogInterval);
    close_one();
  }
  ASSERT_EQ(log.CountContaining(line), 1u);
  EXPECT_EQ(log.CountContaining(" more since the last line)"), 1u);
  EXPECT_EQ(log.CountContaining("(at most 1024 bytes and 0 pipe ends)"), 1u);
}

}  // namespace
}  // namespace mojo
