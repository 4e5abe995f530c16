/*
 * Checks that watching a pipe end for its peer's closure leaves queued messages unread and the end
 * fit for later use. The tests write on one end, run the loop so that the watcher can react,
 * cancel the watch, and only then read the watched end or send it through another pipe. ReadAll
 * gives the proof in both cases: it collects what is still queued until the closure arrives. The
 * last test covers ends with no descriptor to watch.
 */
#include "mojo/public/cpp/system/peer_closed_watcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "base/test/task_environment.h"
#include "mojo/core/endpoint.h"

namespace mojo {
namespace {

core::RawMessage Text(const std::string& text) {
  core::RawMessage message;
  message.bytes.assign(text.begin(), text.end());
  return message;
}

// Reads |pipe| until its peer has closed; returns what arrived.
std::vector<std::string> ReadAll(const ScopedMessagePipeHandle& pipe) {
  std::vector<std::string> texts;
  base::RunLoop loop;
  auto runner = base::SequencedTaskRunner::GetCurrentDefault();
  core::Endpoint::Client client;
  // The client callbacks only post, so |texts| is touched on this sequence alone, whichever thread
  // delivers. Tasks run in posting order, so texts posted before the quit task are stored by the
  // time Run() returns.
  client.on_message = [runner, &texts](core::RawMessage message) {
    std::string text(message.bytes.begin(), message.bytes.end());
    runner->PostTask(FROM_HERE,
                     base::BindOnce(
                         [](std::vector<std::string>* texts, std::string text) {
                           texts->push_back(std::move(text));
                         },
                         &texts, std::move(text)));
  };
  client.on_peer_closed = [runner, quit = loop.QuitClosure()] {
    runner->PostTask(FROM_HERE, quit);
  };
  pipe.endpoint()->SetClient(std::move(client));
  loop.Run();
  // on_message refers to the local |texts|, so the client is replaced before this function
  // returns.
  pipe.endpoint()->SetClient({});
  return texts;
}

class PeerClosedWatcherTest : public testing::Test {
 protected:
  // Watch() uses base::CurrentIOThread, so the main thread needs an I/O pump.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
};

TEST_F(PeerClosedWatcherTest, ToldOnceThePeerGoesAndNothingIsRead) {
  const struct {
    const char* name;
    std::vector<std::string> sent;
    bool peer_closes;
    bool cancelled;
    bool want_told;
  } cases[] = {
      {"peer closes", {}, true, false, true},
      {"peer sends, then closes", {"one", "two"}, true, false, true},
      {"peer sends and stays", {"one"}, false, false, false},
      {"cancelled before the peer closes", {"one"}, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessagePipe pipe;
    PeerClosedWatcher watcher;
    int told = 0;
    ASSERT_TRUE(watcher.Watch(
        pipe.handle1, base::BindOnce([](int* told) { ++*told; }, &told)));
    for (const std::string& text : c.sent)
      pipe.handle0.endpoint()->Send(Text(text));
    task_environment_.RunUntilIdle();
    // No row has closed its peer yet, so queued messages alone must not be reported as a closure.
    EXPECT_EQ(told, 0);
    if (c.cancelled) watcher.Cancel();
    if (c.peer_closes) pipe.handle0.reset();
    task_environment_.RunUntilIdle();
    EXPECT_EQ(told, c.want_told ? 1 : 0);
    // Firing ends the watch just as Cancel() does. Only "peer sends and stays" is still watching
    // here: told is 0 and nobody cancelled.
    EXPECT_EQ(watcher.IsWatching(), !c.want_told && !c.cancelled);
    // ReadAll() returns only on a closure, so it would hang on a peer that stays.
    if (!c.peer_closes) continue;
    // Everything the peer sent is still there for a later reader.
    watcher.Cancel();
    EXPECT_EQ(ReadAll(pipe.handle1), c.sent);
  }
}

TEST_F(PeerClosedWatcherTest, WatchedEndTravelsWholeAfterCancel) {
  MessagePipe watched;
  PeerClosedWatcher watcher;
  ASSERT_TRUE(watcher.Watch(watched.handle1, base::DoNothing()));
  watched.handle0.endpoint()->Send(Text("queued"));
  task_environment_.RunUntilIdle();
  watcher.Cancel();
  MessagePipe carrier;
  core::RawMessage message = Text("carrier");
  message.handles.push_back(watched.handle1.release());
  carrier.handle0.endpoint()->Send(std::move(message));
  // Closes the peer after its other end was sent off, so the closure has to follow that end to its
  // new holder.
  watched.handle0.reset();
  // The end arrives with its message and its peer's closure.
  std::vector<ScopedMessagePipeHandle> arrived;
  base::RunLoop loop;
  auto runner = base::SequencedTaskRunner::GetCurrentDefault();
  core::Endpoint::Client client;
  client.on_message = [&arrived, runner,
                       quit = loop.QuitClosure()](core::RawMessage message) {
    arrived.emplace_back(std::move(message.handles.at(0)));
    runner->PostTask(FROM_HERE, quit);
  };
  carrier.handle1.endpoint()->SetClient(std::move(client));
  loop.Run();
  carrier.handle1.endpoint()->SetClient({});
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(ReadAll(arrived[0]), std::vector<std::string>{"queued"});
}

TEST_F(PeerClosedWatcherTest, EndWithoutItsOwnSocketIsNotWatched) {
  ScopedMessagePipeHandle pending(core::Endpoint::CreatePending());
  PeerClosedWatcher watcher;
  EXPECT_FALSE(watcher.Watch(pending, base::DoNothing()));
  // An invalid handle has no endpoint to ask; Watch() takes its descriptor as -1 and refuses.
  EXPECT_FALSE(watcher.Watch(ScopedMessagePipeHandle(), base::DoNothing()));
  EXPECT_FALSE(watcher.IsWatching());
}

}  // namespace
}  // namespace mojo
