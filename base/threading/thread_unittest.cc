/*
 * Runs Thread with real OS threads to check what Stop() does with queued, delayed and late tasks,
 * that the name reaches the kernel, and that a thread asking for real-time priority still runs
 * tasks. The first test repeats its steps for both pump types.
 */
#include "base/threading/thread.h"

#include <fstream>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/current_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Gives an empty string if the thread has already ended, as the file can't be opened then.
std::string OsThreadName(PlatformThreadId tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ThreadTest, StopRunsTasksPostedBeforeAndRefusesLaterOnes) {
  for (MessagePumpType type : {MessagePumpType::DEFAULT, MessagePumpType::IO}) {
    Thread thread("worker_thread");
    ASSERT_TRUE(thread.StartWithOptions(Thread::Options(type, 0)));
    EXPECT_TRUE(thread.IsRunning());
    // Kept because task_runner() returns null after Stop(), and the last check needs the stopped
    // runner.
    scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();
    WaitableEvent release;
    std::vector<int> ran;
    Lock lock;
    bool io = false;
    // The first task blocks so that the others are still queued at Stop().
    runner->PostTask(FROM_HERE,
                     BindOnce([](WaitableEvent* e) { e->Wait(); }, &release));
    for (int i = 0; i < 3; ++i) {
      runner->PostTask(FROM_HERE,
                       BindOnce(
                           [](Lock* l, std::vector<int>* ran, int i, bool* io) {
                             AutoLock hold(*l);
                             ran->push_back(i);
                             *io = CurrentIOThread::IsSet();
                           },
                           &lock, &ran, i, &io));
    }
    bool delayed_ran = false;
    runner->PostDelayedTask(FROM_HERE,
                            BindOnce([](bool* r) { *r = true; }, &delayed_ran),
                            Hours(1));
    // Must come before Stop(): while the first task waits, the quit task behind it can't run and
    // the join would hang.
    release.Signal();
    thread.Stop();
    // Stop() has joined the thread, so |ran| can be read without the lock.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ran);
    EXPECT_EQ(type == MessagePumpType::IO, io);
    EXPECT_FALSE(delayed_ran);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(nullptr, thread.task_runner());
    EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] {})));
  }
}

TEST(ThreadTest, NameIsVisibleToTheSystem) {
  Thread thread("external_mojo");
  ASSERT_TRUE(thread.StartAndWaitForTesting());
  // The thread sets its name before Start() returns, and these 13 bytes fit within the OS limit of
  // 15.
  EXPECT_EQ("external_mojo", OsThreadName(thread.GetThreadId()));
  EXPECT_FALSE(thread.Start());  // Already started.
}

TEST(ThreadTest, RefusedRealtimePriorityIsNotFatal) {
  Thread thread("AudioIO");
  Thread::Options options(MessagePumpType::IO, 0);
  options.thread_type = ThreadType::kRealtimeAudio;
  ASSERT_TRUE(thread.StartWithOptions(options));
  WaitableEvent ran;
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(&WaitableEvent::Signal, Unretained(&ran)));
  // Passes whether or not the system grants the priority; only a working task loop is required.
  ran.Wait();
}

}  // namespace
}  // namespace base
