// The bindings end to end: remotes, receivers, sets, ownership, bad
// messages, other threads and other processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/outside_work.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/thread_pool.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/bad_message.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/bindings/remote_set.h"
#include "mojo/public/cpp/bindings/self_owned_receiver.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/test/child_process.h"
#include "mojo/test/fake_responder.h"
#include "mojo/test/mojom/test_types.mojom.h"
#include "mojo/test/store_and_run.h"

namespace mojo {
namespace {

using test::mojom::Echo;
using test::mojom::EchoHost;

// The receiving end of most tests here. It answers inside the call itself, except for
// DropResponse(), and records pings so that a test can check which calls arrived and in what
// order.
class EchoImpl : public Echo {
 public:
  EchoImpl() = default;
  explicit EchoImpl(base::OnceClosure on_destroyed)
      : on_destroyed_(std::move(on_destroyed)) {}
  // Lets a test observe when an owner it does not control deletes the object.
  ~EchoImpl() override {
    if (on_destroyed_)
      std::move(on_destroyed_).Run();
  }

  void EchoString(const std::string& text,
                  EchoStringCallback callback) override {
    std::move(callback).Run(text);
  }
  void EchoEverything(test::mojom::EverythingPtr value,
                      EchoEverythingCallback callback) override {
    std::move(callback).Run(std::move(value));
  }
  void Ping(int32_t number) override {
    // Recorded before on_ping runs, so a test woken by that closure already finds the number in
    // the list.
    pings.push_back(number);
    if (on_ping)
      on_ping.Run();
  }
  void PassCarrier(test::mojom::CarrierPtr carrier,
                   PassCarrierCallback callback) override {
    std::move(callback).Run(std::move(carrier));
  }
  // The callback is destroyed unrun when the call returns. The caller could then wait for ever, so
  // the bindings close the pipe instead.
  void DropResponse(DropResponseCallback callback) override {}
  void ReportBad() override { ReportBadMessage("ReportBad was called"); }
  // Builds a chain, not a bushy tree: each pass adds one child and steps into it. A depth of 2
  // gives root, child and grandchild; a depth of 0 gives the root alone.
  void BuildTree(int32_t depth, BuildTreeCallback callback) override {
    auto root = test::mojom::Tree::New();
    test::mojom::Tree* node = root.get();
    for (int i = 0; i < depth; ++i) {
      node->children.push_back(test::mojom::Tree::New());
      node = node->children.back().get();
    }
    std::move(callback).Run(std::move(root));
  }

  std::vector<int32_t> pings;
  base::RepeatingClosure on_ping;

 private:
  base::OnceClosure on_destroyed_;
};

// The executor gives the test's thread the task runner and message loop that replies and
// disconnect handlers are delivered through.
class BindingsTest : public testing::Test {
 protected:
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::IO};
};

// Waits until a closure is run.
class Waiter {
 public:
  base::OnceClosure Closure() { return base::BindOnce(loop_.QuitClosure()); }
  base::RepeatingClosure Repeating() { return loop_.QuitClosure(); }
  void Wait() { loop_.Run(); }

 private:
  // A RunLoop can be run only once, so a test makes a new Waiter for each thing it waits for.
  base::RunLoop loop_;
};

using BindingsDeathTest = BindingsTest;

// Remotes and receivers stay on the sequence that bound them (checked in
// debug builds).
TEST_F(BindingsDeathTest, UseFromAnotherSequenceIsFatal) {
  if (!DCHECK_IS_ON())
    GTEST_SKIP() << "checked in debug builds only";
  // Forking copies only the calling thread, and the pipes need their I/O thread. The threadsafe
  // style starts the test binary afresh for the child instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pending end stays alive, so the remote is properly bound and the other thread is the only
  // thing wrong with the call.
  EXPECT_DEATH(
      {
        Remote<Echo> remote;
        PendingReceiver<Echo> pending = remote.BindNewPipeAndPassReceiver();
        std::thread([&] { remote->Ping(1); }).join();
      },
      "wrong sequence");
  EXPECT_DEATH(
      {
        EchoImpl impl;
        Remote<Echo> remote;
        Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());
        std::thread([&] { receiver.reset(); }).join();
      },
      "wrong sequence");
}

// Waiting for the last reply is enough: calls on one pipe are handled in order, so the first echo
// and the ping are over by then.
TEST_F(BindingsTest, CallsAndResponsesInOrder) {
  EchoImpl impl;
  Remote<Echo> remote;
  PendingReceiver<Echo> pending = remote.BindNewPipeAndPassReceiver();
  // Sent before the receiver is bound: queued and delivered in order.
  std::vector<std::string> replies;
  remote->EchoString("one", base::BindOnce([](std::vector<std::string>* out,
                                              const std::string& text) {
                                             out->push_back(text);
                                           },
                                           &replies));
  remote->Ping(1);
  Waiter waiter;
  remote->EchoString("two",
                     base::BindOnce(
                         [](std::vector<std::string>* out, base::OnceClosure done,
                            const std::string& text) {
                           out->push_back(text);
                           std::move(done).Run();
                         },
                         &replies, waiter.Closure()));
  Receiver<Echo> receiver(&impl, std::move(pending));
  waiter.Wait();
  EXPECT_EQ(replies, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(impl.pings, std::vector<int32_t>{1});
}

// Bytes written to |pipe|'s peer that |pipe| has not read yet.
int UnreadBytes(const ScopedMessagePipeHandle& pipe) {
  int bytes = 0;
  ioctl(pipe.endpoint()->fd(), FIONREAD, &bytes);
  return bytes;
}

// With batched writes the one-way calls of a task reach the socket once the
// task is over, all of them and in order; a call that expects a response
// takes them along at once, and a remote that lets go of its pipe writes
// them first.
TEST_F(BindingsTest, BatchedWritesGoOutWhenTheTaskIsOver) {
  EchoImpl impl;
  Remote<Echo> remote;
  // Taken out of its PendingReceiver and not bound yet, so what the remote writes stays in the
  // socket to be counted.
  ScopedMessagePipeHandle pipe =
      remote.BindNewPipeAndPassReceiver().PassPipe();
  remote.set_batch_writes(true);
  auto unread = [&pipe] { return UnreadBytes(pipe); };
  remote->Ping(1);
  remote->Ping(2);
  // Both calls are still held by the remote, as the task that ends the batch has not run.
  EXPECT_EQ(unread(), 0);
  // Runs that task, which writes the two calls.
  base::RunLoop().RunUntilIdle();
  const int two_calls = unread();
  EXPECT_GT(two_calls, 0);

  remote->Ping(3);
  // Held again: the socket still has just the first two calls.
  EXPECT_EQ(unread(), two_calls);
  std::string echoed;
  Waiter waiter;
  remote->EchoString(
      "x", test::StoreAndRun<const std::string&>(&echoed, waiter.Closure()));
  // Shows that the echo took Ping(3) along. If a ping took 40 bytes and the echo 64, the count
  // would be 120 + 64 = 184, above 2 * 80; with the ping left behind it would be 144.
  EXPECT_GT(unread(), 2 * two_calls);
  Receiver<Echo> receiver(&impl, PendingReceiver<Echo>(std::move(pipe)));
  waiter.Wait();
  EXPECT_EQ(echoed, "x");

  // Handed on unbatched, the pipe is not left holding the last call.
  remote->Ping(4);
  // Unbind() has to write the held Ping(4) before it gives up the pipe, or 5 would arrive without
  // it. The new remote does not batch.
  Remote<Echo> next(remote.Unbind());
  next->Ping(5);
  Waiter flushed;
  // A marker: once its reply is here, both pings before it have been handled.
  next->EchoString(
      "y", test::StoreAndRun<const std::string&>(&echoed, flushed.Closure()));
  flushed.Wait();
  EXPECT_EQ(impl.pings, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// The current thread's runner as a remote sees it, until it stops taking
// tasks (with |refusing| from the start): then it drops what it holds,
// unrun, as a sequence that shuts down does, and refuses new ones.
class StoppingRunner : public base::SequencedTaskRunner {
 public:
  explicit StoppingRunner(bool refusing) : refusing_(refusing) {}

  // Stores the task and ignores the delay; nothing here ever runs it. On refusal the task is
  // destroyed as the call returns.
  bool PostDelayedTask(const base::Location&, base::OnceClosure task,
                       base::TimeDelta) override {
    if (refusing_)
      return false;
    tasks_.push_back(std::move(task));
    return true;
  }
  // The test stays on one thread, so a check that asks this runner about the current sequence must
  // pass.
  bool RunsTasksInCurrentSequence() const override { return true; }

  // Refusal is set before the tasks are destroyed: a post made from a task's destructor is then
  // turned away, not added to the list being cleared.
  void Stop() {
    refusing_ = true;
    tasks_.clear();
  }

 private:
  // Private because the runner is reference counted: the last reference deletes it, and it cannot
  // be put on the stack.
  ~StoppingRunner() override = default;

  bool refusing_;
  std::vector<base::OnceClosure> tasks_;
};

// A batched call is held only while the task that ends the batch can still
// run: a sequence that refuses it, or shuts down first, leaves nothing held.
TEST_F(BindingsTest, BatchedWritesAreNotHeldPastTheirSequence) {
  for (bool refusing : {true, false}) {
    SCOPED_TRACE(refusing ? "refused" : "shut down");
    auto runner = base::MakeRefCounted<StoppingRunner>(refusing);
    Remote<Echo> remote;
    ScopedMessagePipeHandle pipe;
    {
      // The runner is the default only while the remote is bound, which is when the remote takes
      // up its sequence. Later calls still use it after the handle is gone.
      base::SequencedTaskRunner::CurrentDefaultHandle handle(runner);
      pipe = remote.BindNewPipeAndPassReceiver().PassPipe();
    }
    remote.set_batch_writes(true);
    auto unread = [&pipe] { return UnreadBytes(pipe); };
    remote->Ping(1);
    if (!refusing) {
      EXPECT_EQ(unread(), 0);  // Held until the task ends the batch...
      runner->Stop();          // ...which never runs.
    }
    // The ping is out either way: written at once when the post was refused, or when Stop()
    // destroyed the task that was to end the batch.
    const int one_call = unread();
    EXPECT_GT(one_call, 0);
    remote->Ping(2);
    // The runner now refuses in both rounds, so the second ping is not held. Equal calls have
    // equal sizes, hence exactly twice the count.
    EXPECT_EQ(unread(), 2 * one_call);
  }
}

// Sets fields of many kinds, among them an array, a map, a union and both token types, and
// compares what comes back with a copy of what was sent.
TEST_F(BindingsTest, StructsWithEveryTypeRoundTrip) {
  EchoImpl impl;
  Remote<Echo> remote;
  Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());
  auto value = test::mojom::Everything::New();
  value->ints = {1, 2, 3};
  value->pair = {"a", "b"};
  value->variant = test::mojom::Variant::NewText("text");
  value->counts = {{"k", 1}};
  value->token = base::Token(1, 2);
  value->unguessable = base::UnguessableToken::Create();
  value->value = base::Value("json");
  // Copied now, because the value itself is moved into the call.
  auto expected = value.Clone();
  Waiter waiter;
  test::mojom::EverythingPtr echoed;
  remote->EchoEverything(
      std::move(value),
      test::StoreAndRun<test::mojom::EverythingPtr>(&echoed, waiter.Closure()));
  waiter.Wait();
  ASSERT_TRUE(echoed);
  EXPECT_TRUE(echoed.Equals(expected));
}

// The receiver end makes two trips, out in the request and back in the response, and must still be
// joined to inner afterwards.
TEST_F(BindingsTest, PipesTravelInsideMessages) {
  EchoImpl impl, inner_impl;
  Remote<Echo> remote;
  Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());
  auto carrier = test::mojom::Carrier::New();
  Remote<Echo> inner;
  carrier->echo_receiver = inner.BindNewPipeAndPassReceiver();
  Waiter waiter;
  test::mojom::CarrierPtr back;
  remote->PassCarrier(
      std::move(carrier),
      test::StoreAndRun<test::mojom::CarrierPtr>(&back, waiter.Closure()));
  waiter.Wait();
  ASSERT_TRUE(back && back->echo_receiver.is_valid());
  // The pipe field was left unset, and it must come back as an invalid handle.
  EXPECT_FALSE(back->pipe.is_valid());
  Receiver<Echo> inner_receiver(&inner_impl, std::move(back->echo_receiver));
  Waiter pinged;
  inner_impl.on_ping = pinged.Repeating();
  // inner was never touched while its other end travelled; the ping shows that the two still form
  // one pipe.
  inner->Ping(5);
  pinged.Wait();
  EXPECT_EQ(inner_impl.pings, std::vector<int32_t>{5});
}

// The receiver end is dropped without ever being bound, so the queued call can get no answer. The
// test checks that its callback is destroyed unrun and that the same Remote object then works on a
// new pipe.
TEST_F(BindingsTest, DisconnectDropsPendingCallbacksAndAllowsRebinding) {
  Remote<Echo> remote;
  PendingReceiver<Echo> pending = remote.BindNewPipeAndPassReceiver();
  bool callback_ran = false;
  remote->EchoString("lost", base::BindOnce(
                                 [](bool* ran, const std::string&) {
                                   *ran = true;
                                 },
                                 &callback_ran));
  EchoImpl replacement;
  std::unique_ptr<Receiver<Echo>> new_receiver;
  Waiter waiter;
  base::OnceClosure done = waiter.Closure();
  remote.set_disconnect_handler(base::BindOnce(
      [](Remote<Echo>* remote, EchoImpl* impl,
         std::unique_ptr<Receiver<Echo>>* receiver, base::OnceClosure done) {
        // Reset and rebind the same remote from inside its handler.
        remote->reset();
        *receiver = std::make_unique<Receiver<Echo>>(
            impl, remote->BindNewPipeAndPassReceiver());
        std::move(done).Run();
      },
      &remote, &replacement, &new_receiver, std::move(done)));
  // Closes the far end, which leads to the disconnect handler.
  pending.reset();
  waiter.Wait();
  EXPECT_FALSE(callback_ran);
  Waiter reply;
  std::string text;
  // Goes over the pipe made inside the handler to the replacement receiver.
  remote->EchoString(
      "again", test::StoreAndRun<const std::string&>(&text, reply.Closure()));
  reply.Wait();
  EXPECT_EQ(text, "again");
}

// Covers both ways to be unbound: never having had a pipe, and having reset it. Calls through
// either must not crash and must not bind the remote.
TEST_F(BindingsTest, CallsOnAnUnboundRemoteDoNothing) {
  Remote<Echo> never_bound;
  Remote<Echo> was_bound;
  PendingReceiver<Echo> pending = was_bound.BindNewPipeAndPassReceiver();
  was_bound.reset();
  for (Remote<Echo>* remote : {&never_bound, &was_bound}) {
    bool callback_ran = false;
    (*remote)->Ping(1);
    (*remote)->EchoString("dropped", base::BindOnce(
                                         [](bool* ran, const std::string&) {
                                           *ran = true;
                                         },
                                         &callback_ran));
    // Gives a wrongly posted reply its chance to run; without this the check below would prove
    // little.
    base::RunLoop().RunUntilIdle();
    EXPECT_FALSE(callback_ran);
    EXPECT_FALSE(remote->is_bound());
  }
}

TEST_F(BindingsTest, IsPeerClosedFollowsThePeer) {
  Remote<Echo> unbound;
  // With no pipe there is no peer to reach, so an unbound remote counts as closed.
  EXPECT_TRUE(unbound.IsPeerClosed());
  Remote<Echo> remote;
  PendingReceiver<Echo> pending = remote.BindNewPipeAndPassReceiver();
  EXPECT_FALSE(remote.IsPeerClosed());
  Waiter waiter;
  remote.set_disconnect_handler(waiter.Closure());
  pending.reset();
  // The closing is noticed asynchronously, so the test waits for the handler before it asks again.
  waiter.Wait();
  EXPECT_TRUE(remote.IsPeerClosed());
}

// Fills the socket with calls that each carry a descriptor, then checks the count of those still
// queued against the process's open descriptors. One round lets the peer read them all, the other
// discards the queue.
TEST_F(BindingsTest, RemoteCountsThePipeEndsItsPeerLeavesUnsent) {
  // More calls, each carrying a pipe end, than the socket holds.
  constexpr size_t kCalls = 2000;
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "reset discarding unsent" : "peer reads");
    Remote<Echo> remote;
    // A bare end: nothing reads it until the test does.
    ScopedMessagePipeHandle peer =
        remote.BindNewPipeAndPassReceiver().PassPipe();
    EXPECT_EQ(remote.QueuedOutgoingHandles(), 0u);
    // The baseline includes both ends of the remote's own pipe.
    const size_t before = base::test::OpenDescriptorCount();
    for (size_t i = 0; i < kCalls; ++i) {
      auto carrier = test::mojom::Carrier::New();
      // The temporary MessagePipe closes its other end at once, so each call adds exactly one
      // descriptor.
      carrier->pipe = MessagePipe().handle0;
      remote->PassCarrier(std::move(carrier), base::DoNothing());
    }
    const size_t queued = remote.QueuedOutgoingHandles();
    EXPECT_GT(queued, 0u);
    EXPECT_LT(queued, kCalls);
    // Ends already written belong to the socket and are closed here; only queued ones stay open.
    // With 300 of the 2,000 calls queued, the count would be 300 above the baseline.
    EXPECT_EQ(base::test::OpenDescriptorCount(), before + queued);

    if (discard) {
      remote.ResetDiscardingUnsent();
      EXPECT_EQ(remote.QueuedOutgoingHandles(), 0u);
      // The unsent ends and the remote's own end are closed.
      EXPECT_EQ(base::test::OpenDescriptorCount(), before - 1);
    }
    // Read on the pipes' own thread.
    std::atomic<size_t> received{0};
    // Both are atomic because the callbacks run on the I/O thread while the loops below read them.
    std::atomic<bool> closed{false};
    core::Endpoint::Client reader;
    reader.on_message = [&received](core::RawMessage) { ++received; };
    reader.on_peer_closed = [&closed] { closed = true; };
    peer.endpoint()->SetClient(std::move(reader));
    if (discard) {
      while (!closed) base::RunLoop().RunUntilIdle();
      // Only calls written before the reset can arrive: with 300 of 2,000 discarded, at most
      // 1,700.
      EXPECT_LE(received, kCalls - queued);
    } else {
      while (received < kCalls) base::RunLoop().RunUntilIdle();
      EXPECT_EQ(remote.QueuedOutgoingHandles(), 0u);
      // Received ends are closed along with their messages, which leaves just the remote's pipe,
      // as in the baseline.
      EXPECT_EQ(base::test::OpenDescriptorCount(), before);
    }
    // The callbacks refer to locals of this round, so they are removed before those go out of
    // scope.
    peer.endpoint()->SetClient({});
  }
}

// Each case provokes a failure by one call and expects both ends to learn of it, whichever end
// found the fault.
TEST_F(BindingsTest, ClosingAndBadMessagesDisconnectTheCaller) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*call)(Remote<Echo>&);
  } cases[] = {
      {"response callback dropped unrun",
       [](Remote<Echo>& r) { r->DropResponse(base::BindOnce([] {})); }},
      {"ReportBadMessage",
       [](Remote<Echo>& r) { r->ReportBad(); }},
      {"response nested too deep",
       [](Remote<Echo>& r) {
         // The request itself is valid. It is the reply, a chain nested 150 deep, that the
         // caller's side must refuse, so the callback must never run.
         r->BuildTree(150, base::BindOnce([](test::mojom::TreePtr) {
                        ADD_FAILURE() << "bad response delivered";
                      }));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EchoImpl impl;
    Remote<Echo> remote;
    Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());
    Waiter receiver_closed, remote_closed;
    receiver.set_disconnect_handler(receiver_closed.Closure());
    remote.set_disconnect_handler(remote_closed.Closure());
    c.call(remote);
    // Either end may disconnect first. A quit closure that runs before its loop starts makes Run()
    // return at once, so the order of the two waits does not matter.
    remote_closed.Wait();
    receiver_closed.Wait();
    EXPECT_FALSE(remote.is_connected());
  }
}

// A valid Run request of the debug-command shapes, to break.
std::vector<uint8_t> RunRequestBytes() {
  // 32 bytes of header and three blocks of 16: params at 32, array at 48, string at 64. That makes
  // 80, the string's one character being padded to eight bytes.
  std::vector<uint8_t> bytes(80, 0);
  auto put = [&bytes](size_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); };
  put(0, 32);   // header size
  put(4, 1);    // header version
  put(12, 2);   // method 2
  put(16, 1);   // expects response
  put(24, 1);   // request id
  put(32, 16);  // params size
  // A pointer counts from its own position: 40 + 8 = 48, where the array starts. Likewise the one
  // at 56 leads to 64.
  put(40, 8);   // -> array
  put(48, 16);  // array bytes
  put(52, 1);   // one string
  put(56, 8);   // -> string
  // Eight bytes of array header and one character; the padding is not counted.
  put(64, 9);   // string bytes
  put(68, 1);   // one character
  bytes[72] = 'a';
  return bytes;
}

// Each case overwrites one 32-bit field of a valid request. The valid one must be dispatched and
// answered; the others must close the pipe, leave the handler uncalled and log a failure.
TEST_F(BindingsTest, MalformedMessagesCloseThePipeAndAreNotDispatched) {
  // Offset 0 means no change. In the case of 200 elements, for example, the array still claims 16
  // bytes, so its count cannot fit.
  const struct {
    const char* name;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"valid", 0, 0},
      {"unknown method", 12, 9},
      {"params struct of the wrong size", 32, 24},
      {"null array", 40, 0},
      {"array elements beyond the message", 52, 200},
      {"null string", 56, 0},
      {"one-way flags", 16, 0},
      {"header version too old", 4, 0},
  };
  std::vector<std::string> log_lines;
  {
    // Declared outside the loop, so it gathers the log lines of all the cases.
    base::test::ScopedLogCapture log;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      test::FakeResponder impl;
      MessagePipe pipe;
      Receiver<test::mojom::Responder> receiver(
          &impl,
          PendingReceiver<test::mojom::Responder>(std::move(pipe.handle1)));
      Waiter closed;
      receiver.set_disconnect_handler(closed.Closure());
      std::vector<uint8_t> bytes = RunRequestBytes();
      if (c.offset) memcpy(&bytes[c.offset], &c.value, 4);
      core::RawMessage raw;
      raw.bytes = bytes;
      // Sent through the endpoint directly: a Remote would build a well-formed message and could
      // not produce these.
      pipe.handle0.endpoint()->Send(std::move(raw));
      bool valid = c.offset == 0;
      // A good request causes no disconnect to wait for, so this case waits for the response to
      // reach the sending end.
      if (valid) {
        base::RunLoop loop;
        core::Endpoint::Client client;
        auto runner = base::SingleThreadTaskRunner::GetCurrentDefault();
        // The callback runs on the I/O thread, so it posts the quit to the test's own thread.
        client.on_message = [runner,
                             quit = loop.QuitClosure()](core::RawMessage) {
          runner->PostTask(FROM_HERE, quit);
        };
        pipe.handle0.endpoint()->SetClient(std::move(client));
        loop.Run();  // The response came back.
        // Removes the client before the loop it refers to is destroyed.
        pipe.handle0.endpoint()->SetClient({});
        EXPECT_EQ(impl.runs.size(), 1u);
        continue;
      }
      closed.Wait();
      EXPECT_TRUE(impl.runs.empty());
  }
  log_lines = log.messages();
  }
  int failures = 0;
  for (const std::string& line : log_lines) {
    if (line.find("deserialisation failure for "
                  "'mojo.test.mojom.Responder' method") !=
        std::string::npos) {
      ++failures;
    }
  }
  // Eight cases less the valid one, each logging a single failure.
  EXPECT_EQ(failures, 7);
}

// Checks that the set drops a receiver whose peer closes, names it while the disconnect handler
// runs, and tells known ids from spent ones.
TEST_F(BindingsTest, ReceiverSetRemovesClosedPipes) {
  EchoImpl impl;
  ReceiverSet<Echo> set;
  Remote<Echo> a, b;
  ReceiverId id_a = set.Add(&impl, a.BindNewPipeAndPassReceiver());
  ReceiverId id_b = set.Add(&impl, b.BindNewPipeAndPassReceiver());
  EXPECT_NE(id_a, id_b);
  EXPECT_EQ(set.size(), 2u);
  Waiter removed;
  // The handler is a repeating callback while this closure can run once, so it is passed by
  // pointer and tested before use.
  base::OnceClosure done = removed.Closure();
  ReceiverId named = 0;
  set.set_disconnect_handler(base::BindRepeating(
      [](ReceiverSet<Echo>* set, ReceiverId* named, base::OnceClosure* done) {
        *named = set->current_receiver();
        if (*done)
          std::move(*done).Run();
      },
      &set, &named, &done));
  a.reset();
  removed.Wait();
  EXPECT_EQ(named, id_a);
  // The id is set only while a handler runs; outside one it reads 0.
  EXPECT_EQ(set.current_receiver(), 0u);
  EXPECT_EQ(set.size(), 1u);
  EXPECT_TRUE(set.Remove(id_b));
  // The id is already gone, so a second removal reports false and changes nothing.
  EXPECT_FALSE(set.Remove(id_b));
  // The temporary remote dies at the end of this statement, but no task runs before Clear(), so it
  // is Clear() that empties the set.
  set.Add(&impl, Remote<Echo>().BindNewPipeAndPassReceiver());
  set.Clear();
  EXPECT_TRUE(set.empty());
}

// Three remotes share one implementation. The pings show that iteration follows the order of
// adding; closing the middle pipe then shows that only its element leaves.
TEST_F(BindingsTest, RemoteSetKeepsOrderAndRemovesClosedPipes) {
  EchoImpl impl;
  ReceiverSet<Echo> receivers;
  RemoteSet<Echo> remotes;
  std::vector<RemoteSetElementId> ids;
  std::vector<ReceiverId> receiver_ids;
  for (int i = 0; i < 3; ++i) {
    Remote<Echo> remote;
    receiver_ids.push_back(
        receivers.Add(&impl, remote.BindNewPipeAndPassReceiver()));
    ids.push_back(remotes.Add(std::move(remote)));
  }
  // Ids grow with each Add().
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_LT(ids[1], ids[2]);
  Waiter pinged;
  // Counts down to 0, so the loop quits on the third ping and not before.
  int expected = 3;
  impl.on_ping = base::BindRepeating(
      [](int* left, base::RepeatingClosure done) {
        if (--*left == 0)
          done.Run();
      },
      &expected, pinged.Repeating());
  int n = 0;
  for (Remote<Echo>& remote : remotes)
    remote->Ping(n++);
  pinged.Wait();
  EXPECT_EQ(impl.pings, (std::vector<int32_t>{0, 1, 2}));

  Waiter removed;
  RemoteSetElementId removed_id = 0;
  base::OnceClosure done = removed.Closure();
  remotes.set_disconnect_handler(base::BindRepeating(
      [](RemoteSetElementId* out, base::OnceClosure* done,
         RemoteSetElementId id) {
        *out = id;
        std::move(*done).Run();
      },
      &removed_id, &done));
  // Destroying the receiver closes its pipe, which the matching remote in the set sees as a
  // disconnect.
  receivers.Remove(receiver_ids[1]);
  removed.Wait();
  EXPECT_EQ(removed_id, ids[1]);
  std::vector<RemoteSetElementId> left;
  for (RemoteSetElementId id : ids) {
    if (remotes.Contains(id))
      left.push_back(id);
  }
  // The first and the last keep their ids after the one between them is removed.
  EXPECT_EQ(left, (std::vector<RemoteSetElementId>{ids[0], ids[2]}));
}

// Nothing but the pipe keeps the implementation alive. The reply shows that it lives while the
// pipe is open, and the reset that it is deleted afterwards.
TEST_F(BindingsTest, SelfOwnedReceiverDiesWithItsPipe) {
  bool destroyed = false;
  Waiter destroyed_waiter;
  Remote<Echo> remote;
  MakeSelfOwnedReceiver(
      std::make_unique<EchoImpl>(base::BindOnce(
          [](bool* destroyed, base::OnceClosure done) {
            *destroyed = true;
            std::move(done).Run();
          },
          &destroyed, destroyed_waiter.Closure())),
      remote.BindNewPipeAndPassReceiver());
  Waiter reply;
  remote->EchoString("x", base::BindOnce([](base::OnceClosure done,
                                            const std::string&) {
                                           std::move(done).Run();
                                         },
                                         reply.Closure()));
  reply.Wait();
  // Checked after a full round trip, so a receiver that deleted itself after its first call would
  // be caught.
  EXPECT_FALSE(destroyed);
  remote.reset();
  destroyed_waiter.Wait();
  EXPECT_TRUE(destroyed);
}

// Under mock time a call and its reply are due at once, however long the
// I/O thread takes to carry them: the clock waits for messages in flight.
// A large text keeps the I/O thread at it long after the caller is idle.
TEST(BindingsMockTimeTest, RepliesArriveAtTheMockTimeTheyWereSent) {
  for (bool receiver_on_pool : {false, true}) {
    SCOPED_TRACE(receiver_on_pool ? "receiver on a pool sequence"
                                  : "receiver on the main thread");
    // Made anew in each round, so both start with a fresh clock and no tasks left over.
    base::test::TaskEnvironment env(
        base::test::TaskEnvironment::TimeSource::MOCK_TIME);
    Remote<Echo> remote;
    PendingReceiver<Echo> pending = remote.BindNewPipeAndPassReceiver();
    // One closure for both rounds: run here it binds on the main thread, posted to the pool it
    // binds on a sequence there.
    auto bind = base::BindOnce(
        [](PendingReceiver<Echo> pending) {
          MakeSelfOwnedReceiver(std::make_unique<EchoImpl>(),
                                std::move(pending));
        },
        std::move(pending));
    if (receiver_on_pool) {
      base::ThreadPool::CreateSequencedTaskRunner({})->PostTask(
          FROM_HERE, std::move(bind));
    } else {
      std::move(bind).Run();
    }
    const std::string text(4 * 1024 * 1024, 'x');
    const base::TimeTicks sent = base::TimeTicks::Now();
    // Empty until the reply comes, so a reply that never arrived cannot pass for one that took no
    // time.
    std::optional<base::TimeDelta> replied_after;
    remote->EchoString(
        text, base::BindOnce(
                  [](std::optional<base::TimeDelta>* after,
                     base::TimeTicks sent, const std::string& reply) {
                    *after = base::TimeTicks::Now() - sent;
                  },
                  &replied_after, sent));
    // The reply is due before the clock moves, so it must be stamped with the time of sending and
    // give a zero delta. A clock that did not wait would have moved on first.
    env.FastForwardBy(base::TimeDelta::FromSeconds(1));
    EXPECT_EQ(replied_after, base::TimeDelta());
    remote.reset();  // The receiver goes with its pipe.
    // Lets the self-owned receiver notice the closed pipe and delete itself while the environment
    // still exists.
    env.FastForwardBy(base::TimeDelta::FromSeconds(1));
  }
}

// Ends whose pipes are finished stop being watched, in whatever state they
// were left: a socket left ready for good would hold a mock clock for good
// (and this test would never end).
TEST(BindingsMockTimeTest, FinishedPipesDoNotHoldTheClock) {
  // Members are destroyed in reverse order, so the receiver is gone before the implementation it
  // points to.
  struct Ends {
    EchoImpl impl;
    Remote<Echo> remote;
    std::optional<Receiver<Echo>> receiver;
    Remote<Echo> carrier;
  };
  const std::string large(4 * 1024 * 1024, 'x');
  const struct {
    const char* name;
    std::function<void(Ends*)> leave;
  } cases[] = {
      {"receiver kept after its peer closed",
       [](Ends* ends) {
         ends->receiver.emplace(&ends->impl,
                                ends->remote.BindNewPipeAndPassReceiver());
         // The ping leaves something to read on a pipe whose peer is gone by the next line.
         ends->remote->Ping(1);
         ends->remote.reset();
       }},
      {"caller kept with a call queued after the receiving end closed",
       [&](Ends* ends) {
         // A local of the case: the receiving end closes when the lambda returns, while the large
         // call may still be partly unsent.
         PendingReceiver<Echo> pending =
             ends->remote.BindNewPipeAndPassReceiver();
         ends->remote->EchoString(large, base::DoNothing());
       }},
      {"end sent on with a call queued, its peer closed",
       [&](Ends* ends) {
         // Takes delivery of the carrier, and with it the remote end sent on below.
         MakeSelfOwnedReceiver(std::make_unique<EchoImpl>(),
                               ends->carrier.BindNewPipeAndPassReceiver());
         PendingReceiver<Echo> pending =
             ends->remote.BindNewPipeAndPassReceiver();
         ends->remote->EchoString(large, base::DoNothing());
         auto carrier = test::mojom::Carrier::New();
         carrier->echo = ends->remote.Unbind();  // Relayed: output queued.
         ends->carrier->PassCarrier(std::move(carrier), base::DoNothing());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::TaskEnvironment env(
        base::test::TaskEnvironment::TimeSource::MOCK_TIME);
    auto ends = std::make_unique<Ends>();
    c.leave(ends.get());
    const base::TimeTicks start = base::TimeTicks::Now();
    env.FastForwardBy(base::TimeDelta::FromSeconds(1));
    // The clock moved by exactly the requested second, so nothing held it back.
    EXPECT_EQ(base::TimeTicks::Now() - start, base::TimeDelta::FromSeconds(1));
    // No finished pipe may still count as work outside the task queues.
    EXPECT_FALSE(base::OutsideWork::AnyPending());
    ends.reset();  // The self-owned receiver goes when it reads that.
    env.FastForwardBy(base::TimeDelta::FromSeconds(1));
  }
}

// One object behind two interfaces, each through its own receiver.
class TwoFaced : public EchoImpl, public test::mojom::ResponseStream {
 public:
  // Gives a fixed answer that the test can tell from an echo.
  void Read(ReadCallback callback) override {
    std::move(callback).Run("read", 1);
  }
};

// Each interface has its own pipe and receiver, and a call on either must reach the right base
// class of the one object.
TEST_F(BindingsTest, OneObjectTwoInterfaces) {
  TwoFaced impl;
  Remote<Echo> echo;
  Remote<test::mojom::ResponseStream> stream;
  Receiver<Echo> echo_receiver(&impl, echo.BindNewPipeAndPassReceiver());
  Receiver<test::mojom::ResponseStream> stream_receiver(
      &impl, stream.BindNewPipeAndPassReceiver());
  Waiter both;
  // Two pipes promise no order between their replies, so the test counts down from 2 and quits on
  // whichever comes last.
  int left = 2;
  base::RepeatingClosure one_done = base::BindRepeating(
      [](int* left, base::RepeatingClosure quit) {
        if (--*left == 0)
          quit.Run();
      },
      &left, both.Repeating());
  echo->EchoString("e", base::BindOnce([](base::RepeatingClosure done,
                                          const std::string&) { done.Run(); },
                                       one_done));
  stream->Read(base::BindOnce(
      [](base::RepeatingClosure done, const std::string& text,
         int32_t status) {
        EXPECT_EQ(text, "read");
        EXPECT_EQ(status, 1);
        done.Run();
      },
      one_done));
  both.Wait();
}

// The object lives on one thread and its caller on another: calls must run there, and the reply
// must come back here.
TEST_F(BindingsTest, ReceiverOnAnotherThreadRepliesOnCallersSequence) {
  base::Thread thread("echo");
  ASSERT_TRUE(thread.Start());
  auto main_runner = base::SingleThreadTaskRunner::GetCurrentDefault();
  Remote<Echo> remote;
  PendingReceiver<Echo> pending = remote.BindNewPipeAndPassReceiver();
  // Calls queue before the receiver exists anywhere.
  remote->Ping(1);
  // Created here but bound, used and deleted on the other thread, so plain pointers are handed
  // over in place of scoped owners.
  auto* impl = new EchoImpl;
  auto* receiver = new Receiver<Echo>(impl);
  thread.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](Receiver<Echo>* receiver, PendingReceiver<Echo> p) {
                       receiver->Bind(std::move(p));
                     },
                     receiver, std::move(pending)));
  Waiter reply;
  // Set by the reply callback, and true only if it ran on the main sequence with the right text.
  bool on_caller_sequence = false;
  remote->EchoString(
      "threads",
      base::BindOnce(
          [](base::SingleThreadTaskRunner* runner, bool* ok,
             base::OnceClosure done, const std::string& text) {
            *ok = runner->RunsTasksInCurrentSequence() && text == "threads";
            std::move(done).Run();
          },
          base::Unretained(main_runner.get()), &on_caller_sequence,
          reply.Closure()));
  reply.Wait();
  EXPECT_TRUE(on_caller_sequence);
  // The receiver must be destroyed on the sequence that bound it, and before the implementation it
  // calls. The pings are read there too, so no lock is needed.
  thread.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](Receiver<Echo>* receiver, EchoImpl* impl) {
                       EXPECT_EQ(impl->pings, std::vector<int32_t>{1});
                       delete receiver;
                       delete impl;
                     },
                     receiver, impl));
  // Finishes the tasks already posted and joins the thread, so the deletion is over when the test
  // returns.
  thread.Stop();
}

// A test process that hosts Echo receivers, or hands them to the next host.
class EchoHostImpl : public EchoHost {
 public:
  // Once SetNext() has been called, receivers are passed on unopened, together with the calls
  // already queued on them. Otherwise they are served here.
  void Bind(PendingReceiver<Echo> receiver) override {
    if (next_)
      next_->Bind(std::move(receiver));
    else
      echoes_.Add(&echo_, std::move(receiver));
  }
  void AddHost(PendingReceiver<EchoHost> receiver) override {
    // Adds another pipe that controls this same host, so a second process can be given one.
    hosts_.Add(this, std::move(receiver));
  }
  void SetNext(PendingRemote<EchoHost> next) override {
    next_.Bind(std::move(next));
  }

  // Public so that the process's main function can tell when a controlling pipe closes.
  ReceiverSet<EchoHost> hosts_;

 private:
  EchoImpl echo_;
  ReceiverSet<Echo> echoes_;
  Remote<EchoHost> next_;
};

// The main function of a spawned host: accepts the invitation, serves the pipe inside it and
// returns 0 once that pipe closes.
MOJO_TEST_CHILD_MAIN(EchoHostProcess) {
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  IncomingInvitation invitation = IncomingInvitation::Accept(std::move(endpoint));
  EchoHostImpl host;
  // The name 0 must match the one StartHost() attaches the pipe under.
  host.AddHost(
      PendingReceiver<EchoHost>(invitation.ExtractMessagePipe(uint64_t{0})));
  base::RunLoop loop;
  // Fires for whichever host pipe closes first, so a host that has two of them ends with the
  // first.
  host.hosts_.set_disconnect_handler(loop.QuitClosure());
  loop.Run();  // Until the parent goes away.
  return 0;
}

// Starts a host process and returns a remote for it. Calls may be made at once, as they queue in
// the pipe until the child accepts the invitation. The caller must reap the process by its pid.
Remote<EchoHost> StartHost(pid_t* pid) {
  PlatformChannel channel;
  *pid = test::SpawnChild("EchoHostProcess", channel.TakeRemoteEndpoint());
  OutgoingInvitation invitation;
  Remote<EchoHost> host(PendingRemote<EchoHost>(
      invitation.AttachMessagePipe(uint64_t{0}), 0));
  // The pipe has to be attached before this, since Send() takes the invitation over.
  OutgoingInvitation::Send(std::move(invitation), *pid,
                           channel.TakeLocalEndpoint());
  return host;
}

// An Echo end goes from this process to the relay and on to the server. The test checks that a
// call queued beforehand is answered, and that the server's death reaches the original remote.
TEST_F(BindingsTest, PipePassedThroughAThirdProcessAndPeerDeath) {
  pid_t relay_pid, server_pid;
  Remote<EchoHost> relay = StartHost(&relay_pid);
  Remote<EchoHost> server = StartHost(&server_pid);
  // The relay hands Echo receivers on to the server.
  PendingRemote<EchoHost> to_server;
  // Gives the server a second host pipe, whose remote end the relay receives in the next call.
  server->AddHost(to_server.InitWithNewPipeAndPassReceiver());
  relay->SetNext(std::move(to_server));

  Remote<Echo> echo;
  PendingReceiver<Echo> pending = echo.BindNewPipeAndPassReceiver();
  Waiter reply;
  std::string text;
  // Sent while the receiving end is still in this process, so the call must survive both hops.
  echo->EchoString(
      "across", test::StoreAndRun<const std::string&>(&text, reply.Closure()));
  relay->Bind(std::move(pending));  // Queued call travels with the pipe.
  reply.Wait();
  EXPECT_EQ(text, "across");

  Waiter gone;
  echo.set_disconnect_handler(gone.Closure());
  // The server gets no chance to close anything itself; the kernel closes its sockets. That echo
  // disconnects shows that the relay holds no copy of the end it passed on.
  kill(server_pid, SIGKILL);
  gone.Wait();
  EXPECT_FALSE(echo.is_connected());
  // Only reaped: a killed process has no exit code worth checking.
  test::WaitForChild(server_pid);
  // Closes the relay's controlling pipe, which ends its loop and lets it exit with the 0 expected
  // below.
  relay.reset();
  EXPECT_EQ(test::WaitForChild(relay_pid), 0);
}

}  // namespace
}  // namespace mojo
