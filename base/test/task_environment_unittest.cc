#include "base/test/task_environment.h"

#include <atomic>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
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
