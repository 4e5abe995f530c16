// What a receiver set tells about its receivers: which one a call came on,
// and how much of what was sent back waits unread.
#include "mojo/public/cpp/bindings/receiver_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/test/task_environment.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/message_capture.h"
#include "mojo/test/mojom/test_types.mojom.h"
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
    std::move(callback).Run(text);
  }
  void EchoEverything(test::mojom::EverythingPtr value,
                      EchoEverythingCallback callback) override {}
  void Ping(int32_t number) override {
    callers.push_back(set->current_receiver());
  }
  void PassCarrier(test::mojom::CarrierPtr carrier,
                   PassCarrierCallback callback) override {}
  void DropResponse(DropResponseCallback callback) override {}
  void ReportBad() override {}
  void BuildTree(int32_t depth, BuildTreeCallback callback) override {}

  ReceiverSet<Echo>* set = nullptr;
  std::vector<ReceiverId> callers;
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
  EXPECT_EQ(impl_.callers, (std::vector<ReceiverId>{id_b, id_a, id_b, id_b}));
  EXPECT_EQ(set_.current_receiver(), 0u);
}

TEST_F(ReceiverSetTest, QueuedOutgoingBytesFollowAPeerThatDoesNotRead) {
  // The client end is a bare pipe: nothing reads the replies until the
  // test does.
  MessagePipe pipe;
  const ReceiverId id =
      set_.Add(&impl_, PendingReceiver<Echo>(std::move(pipe.handle1)));
  EXPECT_EQ(set_.QueuedOutgoingBytes(id), 0u);
  test::CapturingSender sender;
  test::mojom::EchoProxy proxy(&sender);
  const std::string text(64 * 1024, 'x');
  constexpr int kRequests =
      40;  // 2.5 MiB of replies: more than a socket holds.
  for (int i = 0; i < kRequests; ++i)
    proxy.EchoString(text, base::BindOnce([](const std::string&) {}));
  for (Message& message : sender.sent)
    pipe.handle0.endpoint()->Send(message.TakeRaw());
  while (impl_.callers.size() < kRequests) task_environment_.RunUntilIdle();
  const size_t queued = set_.QueuedOutgoingBytes(id);
  EXPECT_GT(queued, 1024u * 1024);
  EXPECT_LT(queued, kRequests * (text.size() + 64));
  EXPECT_EQ(set_.QueuedOutgoingBytes(id + 1), 0u);  // Unknown id.

  // Once the client reads, the queue empties.
  core::Endpoint::Client drain;
  drain.on_message = [](core::RawMessage) {};
  pipe.handle0.endpoint()->SetClient(std::move(drain));
  while (set_.QueuedOutgoingBytes(id) > 0) task_environment_.RunUntilIdle();
  pipe.handle0.endpoint()->SetClient({});
}

}  // namespace
}  // namespace mojo
