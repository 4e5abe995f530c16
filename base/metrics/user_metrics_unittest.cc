/*
 * Tests recording, posting and counting of user actions under a clock and a task runner that the
 * test drives by hand. The fixture registers a callback that collects name and time in seen_, and
 * the tests compare it with what they recorded. Moving g_now_us between recording and running
 * tasks shows which of the two moments is reported. Callbacks and runner are process-wide, so the
 * fixture undoes its registration when it ends.
 */
#include "base/metrics/user_metrics.h"

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "base/test/metrics/user_action_tester.h"
#include "base/time/time_override.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using testing::ElementsAre;
using testing::Pair;

// Microseconds shown by the mock clock; atomic because recording threads read it too.
std::atomic<int64_t> g_now_us{1000};

TimeTicks MockTicks() { return TimeTicks() + Microseconds(g_now_us.load()); }
TimeTicks At(int64_t us) { return TimeTicks() + Microseconds(us); }

// A runner bound to the thread that made it, whose tasks run when the test
// says so.
class ManualTaskRunner : public SingleThreadTaskRunner {
 public:
  // Ignores the delay. Once the runner has stopped, the task is not queued and false is returned.
  bool PostDelayedTask(const Location&, OnceClosure task, TimeDelta) override {
    AutoLock lock(lock_);
    if (!accepting_) return false;
    tasks_.push_back(std::move(task));
    return true;
  }
  // True just on the constructing thread, so recording there delivers directly and recording from
  // another thread posts.
  bool RunsTasksInCurrentSequence() const override {
    return std::this_thread::get_id() == thread_;
  }

  void RunAll() {
    // Taking the queue out under the lock and running it outside lets a task post again without
    // deadlock; such a task waits for the next RunAll.
    std::deque<OnceClosure> tasks;
    {
      AutoLock lock(lock_);
      tasks.swap(tasks_);
    }
    for (OnceClosure& task : tasks) std::move(task).Run();
  }
  void StopAccepting() {
    AutoLock lock(lock_);
    accepting_ = false;
  }

 private:
  // Private because the object is reference-counted and goes away with its last reference.
  ~ManualTaskRunner() override = default;

  const std::thread::id thread_ = std::this_thread::get_id();
  Lock lock_;
  std::deque<OnceClosure> tasks_;
  bool accepting_ = true;
};

class UserMetricsTest : public testing::Test {
 protected:
  UserMetricsTest() {
    g_now_us = 1000;
    // callback_ already has its value here, since member initializers run before the constructor
    // body.
    AddActionCallback(callback_);
  }
  ~UserMetricsTest() override {
    // The callback holds a raw pointer to seen_, so it has to be unregistered before the members
    // are destroyed.
    RemoveActionCallback(callback_);
    SetRecordActionTaskRunner(nullptr);
  }

  void RecordFromOtherThread(const std::string& action) {
    // Joining at once means the action has been delivered or posted on return, so seen_ needs no
    // lock.
    std::thread([action] { RecordComputedAction(action); }).join();
  }

  // Makes TimeTicks::Now() return the mock time for the life of the fixture.
  subtle::ScopedTimeClockOverrides clock_{nullptr, &MockTicks};
  std::vector<std::pair<std::string, TimeTicks>> seen_;
  // Unretained does not keep seen_ alive; the fixture owns both and removes the callback first.
  ActionCallback callback_ =
      BindRepeating([](std::vector<std::pair<std::string, TimeTicks>>* seen,
                       const std::string& action,
                       TimeTicks time) { seen->emplace_back(action, time); },
                    Unretained(&seen_));
};

TEST_F(UserMetricsTest, WithoutRunnerCallbacksRunAtOnceInOrder) {
  std::vector<std::string> order;
  ActionCallback second = BindRepeating(
      [](std::vector<std::string>* order, const std::string& action,
         TimeTicks) { order->push_back("second:" + action); },
      Unretained(&order));
  AddActionCallback(second);

  RecordAction(UserMetricsAction("Media.Play"));
  // With no runner set, the callbacks run on the new thread, before the join returns.
  RecordFromOtherThread("Media.Pause");
  EXPECT_THAT(seen_, ElementsAre(Pair("Media.Play", At(1000)),
                                 Pair("Media.Pause", At(1000))));
  EXPECT_THAT(order, ElementsAre("second:Media.Play", "second:Media.Pause"));

  // A copy of a callback removes it.
  ActionCallback copy = second;
  // Also needed because second points to the local order, which ends with the test.
  RemoveActionCallback(copy);
  RecordComputedAction("After");
  EXPECT_EQ(order.size(), 2u);
  // The fixture's callback stays registered and has seen Media.Play, Media.Pause and After.
  EXPECT_EQ(seen_.size(), 3u);
}

TEST_F(UserMetricsTest, OtherThreadsPostToTheRunnerWithTheirRecordTime) {
  auto runner = MakeRefCounted<ManualTaskRunner>();
  SetRecordActionTaskRunner(runner);

  RecordComputedAction("OnRunnerThread");  // delivered at once
  RecordFromOtherThread("Elsewhere");
  // Elsewhere is queued but not run yet, so it is missing here.
  EXPECT_THAT(seen_, ElementsAre(Pair("OnRunnerThread", At(1000))));

  // The clock moves before the queue runs: a time taken at delivery would be 5000, but the
  // expected one is 1000, when the action was recorded.
  g_now_us = 5000;
  runner->RunAll();
  EXPECT_THAT(seen_, ElementsAre(Pair("OnRunnerThread", At(1000)),
                                 Pair("Elsewhere", At(1000))));
}

TEST_F(UserMetricsTest, ActionsForARunnerThatStoppedAreDropped) {
  auto runner = MakeRefCounted<ManualTaskRunner>();
  runner->StopAccepting();
  SetRecordActionTaskRunner(runner);
  // The post is refused and there is no fallback to the calling thread, so RunAll finds nothing to
  // run.
  RecordFromOtherThread("Lost");
  runner->RunAll();
  EXPECT_TRUE(seen_.empty());
}

TEST_F(UserMetricsTest, TesterCountsActionsWhileItLives) {
  RecordComputedAction("Early");
  {
    // Created after Early was recorded, so it does not count that action.
    UserActionTester tester;
    RecordComputedAction("A");
    g_now_us = 2000;
    RecordAction(UserMetricsAction("A"));
    EXPECT_EQ(tester.GetActionCount("A"), 2);
    EXPECT_EQ(tester.GetActionCount("Early"), 0);
    EXPECT_THAT(tester.GetActionTimes("A"), ElementsAre(At(1000), At(2000)));
    tester.ResetCounts();
    EXPECT_EQ(tester.GetActionCount("A"), 0);
  }
  // The tester's callback is gone with it; ours still sees everything.
  RecordComputedAction("Late");
  // Early, A twice and Late make four; resetting the tester does not affect the fixture's list.
  EXPECT_EQ(seen_.size(), 4u);
}

TEST_F(UserMetricsTest, TesterUsesTheThreadsRunnerAndRestoresTheOldOne) {
  auto old_runner = MakeRefCounted<ManualTaskRunner>();
  SetRecordActionTaskRunner(old_runner);
  auto runner = MakeRefCounted<ManualTaskRunner>();
  {
    // Makes runner this thread's default, which the tester then installs for actions. Declared
    // before the tester, it is destroyed after it.
    SingleThreadTaskRunner::CurrentDefaultHandle handle(runner);
    UserActionTester tester;
    EXPECT_EQ(GetRecordActionTaskRunner(), runner);
    RecordFromOtherThread("Posted");
    // The action waits in runner's queue, so the tester counts it only after RunAll.
    EXPECT_EQ(tester.GetActionCount("Posted"), 0);
    runner->RunAll();
    EXPECT_EQ(tester.GetActionCount("Posted"), 1);
  }
  // Destroying the tester puts back the runner that was set before it.
  EXPECT_EQ(GetRecordActionTaskRunner(), old_runner);
}

}  // namespace
}  // namespace base
