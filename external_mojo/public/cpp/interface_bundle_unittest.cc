/*
 * Checks how named interfaces are registered and bound, both through an ExternalService and on a
 * bare InterfaceBundle. Typically a test keeps one end of a message pipe, hands the other over,
 * and then makes a call on it or waits until the peer closes. Binders bump a counter or lead to a
 * responder whose answer identifies it, so a test can tell which registration took the pipe.
 * Replies, disconnects and posted binds arrive through the fixture's message loop, so they show
 * only after a loop has run.
 */
#include "external_mojo/public/cpp/interface_bundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "external_mojo/public/cpp/external_service.h"
#include "external_mojo/test/echo_responder.h"
#include "external_mojo/test/raw_message.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/store_and_run.h"

namespace ondrel {
namespace {

using iot::cli::mojom::Responder;

// A service whose debug-command handler can be replaced.
class ResponderService : public ExternalService {
 public:
  // The binder keeps a bare pointer, so |responder| must outlive any bind made through it. Tests
  // using this class declare the responder before the service, so it is destroyed after it.
  void Offer(test::EchoResponder* responder) {
    AddInterface<Responder>(base::BindRepeating(
        &ResponderBase::AddReceiver, base::Unretained(responder)));
  }
  using ExternalService::bundle;
};

// Turns the asynchronous call into a blocking one: the reply stores the value, then quits the
// loop. No disconnect handler is set here, so call it only on a remote that is expected to be
// served; a dropped pipe would leave the loop waiting.
uint32_t GetTimeout(mojo::Remote<Responder>& remote) {
  uint32_t result = 0;
  base::RunLoop loop;
  remote->GetTimeout(
      mojo::test::StoreAndRun<uint32_t>(&result, loop.QuitClosure()));
  loop.Run();
  return result;
}

class InterfaceBundleTest : public testing::Test {
 protected:
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
};

TEST_F(InterfaceBundleTest, NamesMustMatchExactly) {
  test::EchoResponder responder;
  ResponderService service;
  service.Offer(&responder);
  // The registered name is "ondrel.iot.cli.mojom.Responder". The second case differs from it only
  // in the small "r" of the last part, and the empty name gets the same refusal as any other
  // unknown one.
  const struct {
    std::string name;
    bool bound;
  } cases[] = {
      {Responder::Name_, true},
      {"ondrel.iot.cli.mojom.responder", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    mojo::Remote<Responder> remote;
    service.OnBindInterface(c.name,
                            remote.BindNewPipeAndPassReceiver().PassPipe());
    // A reply shows that the pipe reached |responder|, so there is no closure to wait for and the
    // rest of the loop body is for refused names.
    if (c.bound) {
      EXPECT_EQ(GetTimeout(remote), 1000u);
      continue;
    }
    base::RunLoop closed;
    // The disconnect is delivered by the message loop, so a handler set after the refusal still
    // gets it once the loop runs.
    remote.set_disconnect_handler(closed.QuitClosure());
    closed.Run();
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "Interface '" + c.name +
                                 "' is not exposed by this bundle, but a "
                                 "consumer tried to bind it."));
  }
}

TEST_F(InterfaceBundleTest, SecondDirectAddIsRefused) {
  InterfaceBundle bundle;
  int first = 0;
  int second = 0;
  auto counter = [](int* count, mojo::PendingReceiver<Responder>) { ++*count; };
  EXPECT_TRUE(bundle.AddInterface<Responder>(
      base::BindRepeating(counter, &first)));
  // Capturing starts after the first add, so the error found below can only come from the second.
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(bundle.AddInterface<Responder>(
      base::BindRepeating(counter, &second)));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Local interface 'ondrel.iot.cli.mojom.Responder' "
                           "has already been added to this bundle."));
  mojo::MessagePipe pipe;
  // Without a task runner the binder runs inside this call, so the counts can be read at once. One
  // bind must give first 1 and second 0; the reverse would mean that the refused add had replaced
  // the binder.
  bundle.BindInterface(Responder::Name_, std::move(pipe.handle0));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

// AddInterface on a service puts the new binder in place of the old one, where the same call on a
// bundle refuses it. Replacing affects later binds only: |early| is asked after the swap and still
// answers "old", because its receiver already belongs to the first responder.
TEST_F(InterfaceBundleTest, ServiceReplacesBinderAndKeepsEarlierReceivers) {
  // Two handlers told apart by their usage text.
  class Named : public ResponderBase {
   public:
    explicit Named(std::string usage) : ResponderBase(std::move(usage), 1) {}
    void HandleCommand(const std::vector<std::string>&,
                       base::scoped_refptr<ResponderWrapper>) override {}
  };
  auto usage_of = [](mojo::Remote<Responder>& remote) {
    std::string result;
    base::RunLoop loop;
    remote->GetUsage(mojo::test::StoreAndRun<const std::string&>(
        &result, loop.QuitClosure()));
    loop.Run();
    return result;
  };
  struct Service : ExternalService {
    void Offer(ResponderBase* responder) {
      AddInterface<Responder>(base::BindRepeating(
          &ResponderBase::AddReceiver, base::Unretained(responder)));
    }
  } service;
  Named old_responder("old");
  Named new_responder("new");
  service.Offer(&old_responder);
  mojo::Remote<Responder> early;
  service.OnBindInterface(Responder::Name_,
                          early.BindNewPipeAndPassReceiver().PassPipe());
  service.Offer(&new_responder);
  mojo::Remote<Responder> late;
  service.OnBindInterface(Responder::Name_,
                          late.BindNewPipeAndPassReceiver().PassPipe());
  EXPECT_EQ(usage_of(early), "old");
  EXPECT_EQ(usage_of(late), "new");
}

TEST_F(InterfaceBundleTest, BinderOnAnotherSequenceIsDroppedWithIt) {
  InterfaceBundle bundle;
  auto runner = base::SequencedTaskRunner::GetCurrentDefault();
  // Denies being the current sequence but posts to the real one. The bundle therefore takes its
  // posting path while everything stays on the test's thread, which keeps the order of steps
  // predictable.
  struct OtherRunner : base::SequencedTaskRunner {
    explicit OtherRunner(base::scoped_refptr<base::SequencedTaskRunner> r)
        : real(std::move(r)) {}
    bool PostDelayedTask(const base::Location& from_here,
                         base::OnceClosure task,
                         base::TimeDelta delay) override {
      return real->PostDelayedTask(from_here, std::move(task), delay);
    }
    bool RunsTasksInCurrentSequence() const override { return false; }
    base::scoped_refptr<base::SequencedTaskRunner> real;
  };
  int binds = 0;
  bundle.AddInterface<Responder>(
      base::BindRepeating(
          [](int* count, mojo::PendingReceiver<Responder>) { ++*count; },
          &binds),
      base::MakeRefCounted<OtherRunner>(runner));
  mojo::MessagePipe kept;
  bundle.BindInterface(Responder::Name_, std::move(kept.handle0));
  EXPECT_EQ(binds, 0);  // Posted, not run inline.
  task_environment_.RunUntilIdle();
  EXPECT_EQ(binds, 1);

  mojo::MessagePipe dropped;
  bundle.BindInterface(Responder::Name_, std::move(dropped.handle0));
  // The second bind is still queued here, since no loop has run after it. Removing the interface
  // must keep that task from reaching the binder. The binder would close the pipe too, by dropping
  // its receiver, so it is the count staying at 1 that shows it did not run.
  bundle.RemoveInterface<Responder>();
  test::WaitForPeerClosed(dropped.handle1);
  EXPECT_EQ(binds, 1);
}

TEST_F(InterfaceBundleTest, RegisteringAgainClosesTheEarlierBrokerPipe) {
  ResponderService service;
  auto first = service.GetReceiver();
  auto second = service.GetReceiver();
  mojo::ScopedMessagePipeHandle first_pipe = first.PassPipe();
  // The second GetReceiver made the service let go of its end of the first pipe, which the end
  // kept here sees as a closed peer.
  test::WaitForPeerClosed(first_pipe);
  mojo::ScopedMessagePipeHandle second_pipe = second.PassPipe();
  EXPECT_TRUE(second_pipe.is_valid());
}

TEST_F(InterfaceBundleTest, DestroyingServiceClosesItsPipes) {
  auto service = std::make_unique<ResponderService>();
  mojo::ScopedMessagePipeHandle broker_pipe =
      service->GetReceiver().PassPipe();
  mojo::MessagePipe bundle_pipe;
  service->bundle()->AddReceiver(
      mojo::PendingReceiver<mojom::RemoteInterfaces>(
          std::move(bundle_pipe.handle1)));
  // One pipe is held by the service itself and the other by its bundle; destroying the service has
  // to close both.
  service.reset();
  test::WaitForPeerClosed(broker_pipe);
  test::WaitForPeerClosed(bundle_pipe.handle0);
}

TEST_F(InterfaceBundleTest, MalformedMessagesCloseTheSendersPipe) {
  test::EchoResponder responder;
  ResponderService service;
  service.Offer(&responder);
  base::test::ScopedLogCapture log;
  // ExternalService: unknown ordinal, missing pipe.
  for (auto bytes : {test::EmptyRequest(1), test::StringWithoutPipe(0)}) {
    // A bad message ends its pipe, so each case needs a new one.
    mojo::ScopedMessagePipeHandle pipe = service.GetReceiver().PassPipe();
    test::SendRaw(pipe, bytes);
    test::WaitForPeerClosed(pipe);
  }
  // RemoteInterfaces: unknown ordinal, missing pipe.
  for (auto bytes : {test::EmptyRequest(2), test::StringWithoutPipe(0)}) {
    mojo::MessagePipe pipe;
    service.bundle()->AddReceiver(
        mojo::PendingReceiver<mojom::RemoteInterfaces>(
            std::move(pipe.handle1)));
    test::SendRaw(pipe.handle0, bytes);
    test::WaitForPeerClosed(pipe.handle0);
  }
  // The service still serves binds.
  mojo::Remote<Responder> remote;
  service.OnBindInterface(Responder::Name_,
                          remote.BindNewPipeAndPassReceiver().PassPipe());
  EXPECT_EQ(GetTimeout(remote), 1000u);
}

}  // namespace
}  // namespace ondrel
