#include "base/test/task_environment.h"

#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/functional/bind.h"
#include "base/no_destructor.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/outside_work.h"
#include "base/task/thread_pool.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base::test {
namespace {

TEST(TaskEnvironmentTest, MockTimeDrivesNowAndDelayedTasks) {
  TaskEnvironment env(TaskEnvironment::TimeSource::MOCK_TIME);
  const TimeTicks ticks0 = TimeTicks::Now();
  const Time time0 = Time::Now();
  std::vector<TimeDelta> ran;
  auto record = [&] {
    return BindOnce([](std::vector<TimeDelta>* ran,
                       TimeTicks t0) { ran->push_back(TimeTicks::Now() - t0); },
                    &ran, ticks0);
  };
  env.GetMainThreadTaskRunner()->PostDelayedTask(FROM_HERE, record(),
                                                 Seconds(10));
  env.GetMainThreadTaskRunner()->PostDelayedTask(FROM_HERE, record(),
                                                 Seconds(3));
  EXPECT_EQ(Seconds(3), env.NextMainThreadPendingTaskDelay());
  env.FastForwardBy(Seconds(5));
  EXPECT_EQ(std::vector<TimeDelta>{Seconds(3)}, ran);
  EXPECT_EQ(Seconds(5), TimeTicks::Now() - ticks0);
  EXPECT_EQ(Seconds(5), Time::Now() - time0);

  env.AdvanceClock(Seconds(10));  // Runs nothing.
  EXPECT_EQ(1u, ran.size());
  env.RunUntilIdle();  // The overdue task runs, at the advanced time.
  EXPECT_EQ((std::vector<TimeDelta>{Seconds(3), Seconds(15)}), ran);
}

TEST(TaskEnvironmentTest, PoolDelayedTasksFollowMockTime) {
  TaskEnvironment env(TaskEnvironment::TimeSource::MOCK_TIME);
  std::atomic<int> ran{0};
  ThreadPool::PostDelayedTask(FROM_HERE,
                              BindOnce([](std::atomic<int>* r) { ++*r; }, &ran),
                              Minutes(10));
  env.FastForwardBy(Minutes(9));
  EXPECT_EQ(0, ran.load());
  env.FastForwardUntilNoTasksRemain();
  EXPECT_EQ(1, ran.load());
}

TEST(TaskEnvironmentTest, RunLoopJumpsMockTimeWhenIdle) {
  TaskEnvironment env(TaskEnvironment::TimeSource::MOCK_TIME);
  const TimeTicks start = TimeTicks::Now();
  RunLoop loop;
  env.GetMainThreadTaskRunner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(),
                                                 Hours(2));
  loop.Run();
  EXPECT_EQ(Hours(2), TimeTicks::Now() - start);
}

TEST(TaskEnvironmentTest, MainThreadOnlyRunsPoolAndThreadsOnMain) {
  TaskEnvironment env(TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY,
                      TaskEnvironment::TimeSource::MOCK_TIME);
  auto main = env.GetMainThreadTaskRunner();
  EXPECT_EQ(main, ThreadPool::CreateSequencedTaskRunner({MayBlock()}));
  Thread thread("storage");
  ASSERT_TRUE(thread.Start());
  EXPECT_EQ(main, thread.task_runner());
  bool ran = false;
  thread.task_runner()->PostTask(FROM_HERE,
                                 BindOnce([](bool* r) { *r = true; }, &ran));
  env.RunUntilIdle();
  EXPECT_TRUE(ran);
  thread.Stop();
}

TEST(TaskEnvironmentTest, RunUntilIdleWaitsForPoolAndReplies) {
  TaskEnvironment env;
  int result = 0;
  ThreadPool::PostTaskAndReplyWithResult(
      FROM_HERE, BindOnce([] { return 9; }),
      BindOnce([](int* r, int v) { *r = v; }, &result));
  env.RunUntilIdle();
  EXPECT_EQ(9, result);
}

}  // namespace
}  // namespace base::test

namespace base::test {
namespace {

class Target {
 public:
  void Run() {}
  WeakPtr<Target> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }

 private:
  WeakPtrFactory<Target> weak_factory_{this};
};

TEST(TaskEnvironmentTest, CancelledDelayedTasksDoNotPileUp) {
  TaskEnvironment env(TaskEnvironment::TimeSource::MOCK_TIME);
  auto runner = env.GetMainThreadTaskRunner();
  for (int round = 0; round < 10; ++round) {
    Target target;
    for (int i = 0; i < 1000; ++i) {
      runner->PostDelayedTask(
          FROM_HERE, BindOnce(&Target::Run, target.GetWeakPtr()), Hours(1));
    }
  }
  // Ten thousand posted, all cancelled; most are gone without running.
  EXPECT_LT(env.GetPendingMainThreadTaskCount(), 3000u);
}

}  // namespace
}  // namespace base::test

namespace base::test {
namespace {

TEST(TaskEnvironmentTest, DueDelayedTaskRunsBeforeLaterImmediatePost) {
  for (auto type : {TaskEnvironment::MainThreadType::DEFAULT,
                    TaskEnvironment::MainThreadType::IO}) {
    TaskEnvironment env(TaskEnvironment::TimeSource::MOCK_TIME, type);
    std::vector<std::string> order;
    auto record = [&](const char* name) {
      return BindOnce(
          [](std::vector<std::string>* o, const char* n) { o->push_back(n); },
          &order, name);
    };
    auto runner = env.GetMainThreadTaskRunner();
    runner->PostDelayedTask(FROM_HERE, record("delayed 2s"), Seconds(2));
    runner->PostDelayedTask(FROM_HERE, record("delayed 1s"), Seconds(1));
    env.AdvanceClock(Seconds(3));
    runner->PostTask(FROM_HERE, record("immediate"));
    env.RunUntilIdle();
    EXPECT_EQ(
        (std::vector<std::string>{"delayed 1s", "delayed 2s", "immediate"}),
        order);
  }
}

}  // namespace
}  // namespace base::test

namespace base::test {
namespace {

// Stands in for a library's own socket-reading thread. Registered once for
// the process (as such threads are); idle unless a test gives it input.
class FakeOutsideThread {
 public:
  static FakeOutsideThread& Get() {
    static NoDestructor<FakeOutsideThread> thread;
    return *thread;
  }

  // Input now waits for the thread; |on_look| runs on the main thread the
  // next time the environment looks at outside work.
  void GiveInput(OnceClosure on_look) {
    on_look_ = std::move(on_look);
    input_waiting_ = true;
  }
  void Handled() { input_waiting_ = false; }

 private:
  friend class NoDestructor<FakeOutsideThread>;
  FakeOutsideThread() {
    OutsideWork::Register(BindRepeating(
        [](FakeOutsideThread* self) {
          if (self->on_look_) std::move(self->on_look_).Run();
          return self->input_waiting_.load();
        },
        Unretained(this)));
  }

  std::atomic<bool> input_waiting_{false};
  OnceClosure on_look_;  // Set and run on the main thread only.
};

// A thread outside base that reads input and posts what it read must hold
// the mock clock: what it hands over is due at the time it was sent, even
// when the thread runs late.
TEST(TaskEnvironmentTest, MockTimeWaitsForOutsideThreads) {
  const struct {
    const char* name;
    // Hands the main thread |mark|, the way the outside thread does: as a
    // task, or through a descriptor the main thread watches itself.
    bool through_descriptor;
    // The handing over is over before the environment looks: only a second
    // look, after the main loop polled its descriptors again, can tell.
    bool before_the_look;
  } cases[] = {
      {"posted while the main thread waits", false, false},
      {"written while the main thread waits", true, false},
      {"written just before the look", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskEnvironment env(TaskEnvironment::TimeSource::MOCK_TIME,
                        TaskEnvironment::MainThreadType::IO);
    const TimeTicks start = TimeTicks::Now();
    std::optional<TimeDelta> seen_at;
    auto mark = BindRepeating(
        [](std::optional<TimeDelta>* seen_at, TimeTicks start) {
          if (!*seen_at) *seen_at = TimeTicks::Now() - start;
        },
        &seen_at, start);

    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    auto watch = FileDescriptorWatcher::WatchReadable(
        fds[0], BindRepeating(
                    [](int fd, RepeatingClosure mark) {
                      char byte;
                      ASSERT_EQ(1, read(fd, &byte, 1));
                      mark.Run();
                    },
                    fds[0], mark));
    FakeOutsideThread& outside = FakeOutsideThread::Get();
    auto main_runner = env.GetMainThreadTaskRunner();
    auto hand_over = [&, write_fd = fds[1]] {
      OutsideWork::Begin();
      outside.Handled();
      if (c.through_descriptor)
        ASSERT_EQ(1, write(write_fd, "x", 1));
      else
        main_runner->PostTask(FROM_HERE, mark);
      OutsideWork::End();
    };

    WaitableEvent looked;
    std::thread thread;
    if (c.before_the_look) {
      outside.GiveInput(BindOnce(hand_over));
    } else {
      outside.GiveInput(BindOnce(&WaitableEvent::Signal, Unretained(&looked)));
      thread = std::thread([&] {
        looked.Wait();
        hand_over();
      });
    }
    env.FastForwardBy(Seconds(1));
    EXPECT_EQ(seen_at, TimeDelta());
    EXPECT_EQ(TimeTicks::Now() - start, Seconds(1));

    outside.Handled();
    looked.Signal();  // Lets the thread end if nobody looked.
    if (thread.joinable()) thread.join();
    watch.reset();
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
}  // namespace base::test
