/*
 * Checks, on real socket pairs, how often descriptor watches call back and when they end. The
 * tests that run the loop attach a CountingWatcher to a controller, register both with the current
 * IO thread, run until idle and compare the counts. The watcher needs its controller pointer set
 * before the loop runs, because stopping that controller is what lets a persistent watch on a
 * ready descriptor go idle.
 */
#include "base/message_loop/message_pump_libevent.h"

#include <sys/socket.h>
#include <unistd.h>

#include "base/run_loop.h"
#include "base/task/current_thread.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/test_socket_pair.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Counts calls; stops its controller after |stop_after| of them, since an
// always-ready descriptor would otherwise keep the loop busy for ever.
class CountingWatcher : public MessagePumpForIO::FdWatcher {
 public:
  void OnFileCanReadWithoutBlocking(int) override {
    ++reads;
    MaybeStop();
  }
  void OnFileCanWriteWithoutBlocking(int) override {
    ++writes;
    MaybeStop();
  }
  void OnFilePeerClosed(int) override {
    ++peer_closed;
    MaybeStop();
  }
  void MaybeStop() {
    // The three counts are summed, so the limit covers callbacks of all kinds together. A watcher
    // whose controller is null only counts.
    if (controller && reads + writes + peer_closed >= stop_after)
      controller->StopWatchingFileDescriptor();
  }
  int reads = 0;
  int writes = 0;
  int peer_closed = 0;
  int stop_after = 3;
  // Not owned. The tests declare the watcher before its controller, so the controller is destroyed
  // first, while the watcher it refers to still exists.
  MessagePumpForIO::FdWatchController* controller = nullptr;
};

class MessagePumpLibeventTest : public testing::Test {
 protected:
  bool Watch(bool persistent, int mode,
             MessagePumpForIO::FdWatchController* controller,
             MessagePumpForIO::FdWatcher* watcher) {
    return CurrentIOThread::Get()->WatchFileDescriptor(a_, persistent, mode,
                                                       controller, watcher);
  }

  SingleThreadTaskExecutor executor_{MessagePumpType::IO};
  test::TestSocketPair sockets_;
  // Both numbers are read from sockets_, so they must stay declared after it.
  const int a_ = sockets_.a();
  const int b_ = sockets_.b();
};

TEST_F(MessagePumpLibeventTest, OneShotAndPersistentWatches) {
  struct Case {
    bool persistent;
    // A fresh socket is writable at once. The one-shot watch ends itself after 1 call, below the
    // watcher's limit of 3; the persistent one goes on until the third call stops the controller.
    int want_writes;
  } cases[] = {{false, 1}, {true, 3}};
  for (const Case& c : cases) {
    CountingWatcher watcher;
    MessagePumpForIO::FdWatchController controller(FROM_HERE);
    watcher.controller = &controller;
    ASSERT_TRUE(Watch(c.persistent, MessagePumpForIO::WATCH_WRITE, &controller,
                      &watcher));
    RunLoop().RunUntilIdle();
    EXPECT_EQ(c.want_writes, watcher.writes) << c.persistent;
    EXPECT_FALSE(controller.is_watching());
  }
}

TEST_F(MessagePumpLibeventTest, IndependentReadAndWriteWatchesOnOneFd) {
  CountingWatcher reader, writer;
  MessagePumpForIO::FdWatchController read_controller(FROM_HERE);
  MessagePumpForIO::FdWatchController write_controller(FROM_HERE);
  reader.controller = &read_controller;
  writer.controller = &write_controller;
  // The byte written below is never read, so the descriptor stays readable; a limit of 1 ends the
  // watch after its first call.
  reader.stop_after = 1;
  ASSERT_TRUE(
      Watch(true, MessagePumpForIO::WATCH_READ, &read_controller, &reader));
  ASSERT_TRUE(
      Watch(true, MessagePumpForIO::WATCH_WRITE, &write_controller, &writer));
  RunLoop().RunUntilIdle();
  // No byte has been sent yet, so write readiness on the same descriptor must not reach the
  // reader.
  EXPECT_EQ(0, reader.reads);
  EXPECT_EQ(3, writer.writes);  // Then it stopped itself.
  EXPECT_EQ(0, writer.reads);
  EXPECT_TRUE(read_controller.is_watching());
  const int writes = writer.writes;
  ASSERT_TRUE(test::TestSocketPair::WriteByte(b_));
  RunLoop().RunUntilIdle();
  EXPECT_EQ(1, reader.reads);
  EXPECT_EQ(0, reader.writes);
  EXPECT_EQ(writes, writer.writes);  // Stopped: no more calls.
}

// A peer-closed watch ignores unread data and sees the peer go, however
// it goes.
TEST_F(MessagePumpLibeventTest, PeerClosedWatchIgnoresUnreadData) {
  enum class Peer { kWritesOnly, kWritesThenCloses, kShutsDownWriting };
  struct Case {
    const char* name;
    Peer peer;
    int want_peer_closed;
  } cases[] = {
      {"data only", Peer::kWritesOnly, 0},
      {"data, then closed", Peer::kWritesThenCloses, 1},
      {"writing side shut down", Peer::kShutsDownWriting, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    CountingWatcher watcher;
    MessagePumpForIO::FdWatchController controller(FROM_HERE);
    watcher.controller = &controller;
    watcher.stop_after = 1;
    ASSERT_TRUE(CurrentIOThread::Get()->WatchFileDescriptor(
        fds[0], true, MessagePumpForIO::WATCH_PEER_CLOSED, &controller,
        &watcher));
    ASSERT_TRUE(test::TestSocketPair::WriteByte(fds[1]));
    RunLoop().RunUntilIdle();
    EXPECT_EQ(watcher.peer_closed, 0);
    if (c.peer == Peer::kWritesThenCloses) {
      close(fds[1]);
      // Keeps the cleanup below from closing this number a second time, when it might already name
      // another descriptor.
      fds[1] = -1;
    } else if (c.peer == Peer::kShutsDownWriting) {
      shutdown(fds[1], SHUT_WR);
    }
    RunLoop().RunUntilIdle();
    EXPECT_EQ(watcher.peer_closed, c.want_peer_closed);
    EXPECT_EQ(watcher.reads, 0);
    close(fds[0]);
    if (fds[1] >= 0)
      close(fds[1]);
  }
}

TEST_F(MessagePumpLibeventTest, BadDescriptorIsRefused) {
  CountingWatcher watcher;
  MessagePumpForIO::FdWatchController controller(FROM_HERE);
  // Duplicating and closing gives a number that was valid a moment ago but is no longer open,
  // while a_ stays usable.
  const int closed = dup(a_);
  close(closed);
  EXPECT_FALSE(CurrentIOThread::Get()->WatchFileDescriptor(
      closed, true, MessagePumpForIO::WATCH_READ, &controller, &watcher));
  EXPECT_FALSE(controller.is_watching());
}

}  // namespace
}  // namespace base
