/*
 * Exercises descriptor watches over a socket pair: a byte written to one end makes the other
 * readable. Most tests run on a main thread with an I/O pump and so use direct watches; the last
 * one starts from a thread-pool sequence. RunUntilIdle delivers pending readiness without moving
 * the mock clock.
 */
#include "base/files/file_descriptor_watcher_posix.h"

#include <memory>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/thread_pool.h"
#include "base/test/task_environment.h"
#include "base/test/test_socket_pair.h"
#include "base/timer/timer.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using test::TaskEnvironment;

// Members are public because the callbacks reach them through a FdWatcherTest pointer.
class FdWatcherTest : public testing::Test {
 public:
  void Write(int fd) { ASSERT_TRUE(test::TestSocketPair::WriteByte(fd)); }
  void Drain(int fd) { test::TestSocketPair::Drain(fd); }

  TaskEnvironment env_{TaskEnvironment::MainThreadType::IO,
                       TaskEnvironment::TimeSource::MOCK_TIME};
  test::TestSocketPair sockets_;
  // Read from sockets_, which must therefore be declared first.
  const int a_ = sockets_.a();
  const int b_ = sockets_.b();
};

// One byte gives three calls: the first two leave it in the socket and the third drains it.
// Without that drain the watch would keep firing.
TEST_F(FdWatcherTest, LevelTriggeredUntilDrained) {
  int calls = 0;
  std::unique_ptr<FileDescriptorWatcher::Controller> controller;
  controller = FileDescriptorWatcher::WatchReadable(
      a_, BindRepeating(
              [](int* calls, FdWatcherTest* t, int fd) {
                // Not draining: called again while data is there.
                if (++*calls == 3) t->Drain(fd);
              },
              &calls, Unretained(this), a_));
  ASSERT_TRUE(controller);
  env_.RunUntilIdle();
  EXPECT_EQ(0, calls);
  Write(b_);
  env_.RunUntilIdle();
  EXPECT_EQ(3, calls);
}

// In the "self" case each callback resets its own controller; in the "other" case the read
// callback also resets the writer.
TEST_F(FdWatcherTest, ControllerDestroyedInsideItsOwnOrTheOtherCallback) {
  struct Case {
    const char* name;
    bool read_destroys_write;  // Else each destroys itself.
  } cases[] = {{"self", false}, {"other", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FileDescriptorWatcher::Controller> reader, writer;
    int reads = 0, writes = 0;
    // The closures hold the addresses of the two pointers, not their values, so this one can be
    // bound before writer is assigned.
    reader = FileDescriptorWatcher::WatchReadable(
        a_, BindRepeating(
                [](decltype(reader)* reader, decltype(writer)* writer,
                   int* reads, bool other) {
                  ++*reads;
                  if (other) writer->reset();
                  // Destroys the controller whose callback is running, which RunCallback has to
                  // survive.
                  reader->reset();
                },
                &reader, &writer, &reads, c.read_destroys_write));
    writer = FileDescriptorWatcher::WatchWritable(
        a_, BindRepeating(
                [](decltype(writer)* writer, int* writes) {
                  ++*writes;
                  writer->reset();
                },
                &writer, &writes));
    Write(b_);
    env_.RunUntilIdle();
    EXPECT_EQ(1, reads);
    // The order of the two watches is left open. In the "other" case writes is 0 if the read is
    // served first and 1 if the write is.
    EXPECT_LE(writes, 1);
    EXPECT_FALSE(reader);
    // The read callback leaves its byte in the socket, which the next case uses again.
    Drain(a_);
  }
}

TEST_F(FdWatcherTest, RealSocketWithMockTimeTimers) {
  // A timer far in mock time and a socket that becomes readable now: the
  // socket is served at once and the timer at its mock time.
  std::vector<std::string> events;
  OneShotTimer timeout;
  timeout.Start(
      FROM_HERE, Seconds(60),
      BindOnce([](std::vector<std::string>* e) { e->push_back("timeout"); },
               &events));
  auto controller = FileDescriptorWatcher::WatchReadable(
      a_, BindRepeating(
              [](std::vector<std::string>* e, FdWatcherTest* t, int fd) {
                e->push_back("readable");
                t->Drain(fd);
              },
              &events, Unretained(this), a_));
  const TimeTicks start = TimeTicks::Now();
  Write(b_);
  env_.RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>{"readable"}, events);
  // Serving the socket must not advance mock time, or the 60-second timer could fire early.
  EXPECT_EQ(start, TimeTicks::Now());
  // Reaches the timer's due time exactly, which is enough to fire it.
  env_.FastForwardBy(Seconds(60));
  EXPECT_EQ((std::vector<std::string>{"readable", "timeout"}), events);
}

// A pool sequence has no I/O pump of its own, so this takes the remote path: readiness is noticed
// on an I/O thread and the closure is posted back to runner.
TEST_F(FdWatcherTest, WatchFromThreadPoolSequenceCallsBackThere) {
  auto runner = ThreadPool::CreateSequencedTaskRunner({MayBlock()});
  std::unique_ptr<FileDescriptorWatcher::Controller> controller;
  RunLoop loop;
  bool on_sequence = false;
  runner->PostTask(
      FROM_HERE,
      BindOnce(
          [](FdWatcherTest* t, decltype(controller)* controller,
             SequencedTaskRunner* runner, bool* on_sequence,
             RepeatingClosure quit) {
            *controller = FileDescriptorWatcher::WatchReadable(
                t->a_, BindRepeating(
                           [](FdWatcherTest* t, decltype(controller) controller,
                              SequencedTaskRunner* runner, bool* on_sequence,
                              RepeatingClosure quit) {
                             *on_sequence =
                                 runner->RunsTasksInCurrentSequence();
                             t->Drain(t->a_);
                             // The controller is bound to the sequence that made it, so it is
                             // reset here and not on the main thread. It comes before quit, after
                             // which the test body may go on and end the life of the variable.
                             controller->reset();
                             quit.Run();
                           },
                           Unretained(t), controller, Unretained(runner),
                           on_sequence, quit));
            // Arming is only posted at this point, so the byte may arrive first; it is still
            // noticed because readiness is level-triggered.
            t->Write(t->b_);
          },
          Unretained(this), &controller, Unretained(runner.get()), &on_sequence,
          loop.QuitClosure()));
  loop.Run();
  EXPECT_TRUE(on_sequence);
  // Runs what is still queued in the environment before the fixture is torn down.
  env_.RunUntilIdle();
}

}  // namespace
}  // namespace base
