/*
 * Drives the timers with mock time and checks the moment of each run as well as the number of
 * runs. The fixture notes its start time and hands out a closure that appends the elapsed time to
 * a shared list, so one vector comparison covers both. Moving the clock forward runs whatever
 * falls due on the way, which lets a test stop between a replaced deadline and the new one.
 */
#include "base/timer/timer.h"

#include <memory>
#include <vector>

#include "base/functional/bind.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using test::TaskEnvironment;

class TimerTest : public testing::Test {
 public:
  // Must stay ahead of start_: members are initialized in order of declaration, and start_ has to
  // read the mock clock, not the real one.
  TaskEnvironment env_{TaskEnvironment::TimeSource::MOCK_TIME};
  std::vector<TimeDelta> fired_;  // Time since start of each run.
  TimeTicks start_ = TimeTicks::Now();

  // The closure holds a bare pointer to the fixture. That works because the timers are locals of
  // the test body and are gone before the fixture is.
  RepeatingClosure Recorder() {
    return BindRepeating(
        [](TimerTest* t) { t->fired_.push_back(TimeTicks::Now() - t->start_); },
        Unretained(this));
  }
};

TEST_F(TimerTest, OneShotRestartRearmsFullDelayAndReplacesTask) {
  OneShotTimer timer;
  int first = 0;
  timer.Start(FROM_HERE, Seconds(10), BindOnce([](int* n) { ++*n; }, &first));
  env_.FastForwardBy(Seconds(6));
  // The wake-up posted for 10 s is not later than the new deadline of 16 s, so it is kept; at 10 s
  // it finds 6 s left and posts again.
  timer.Start(FROM_HERE, Seconds(10), Recorder());  // At 6 s.
  EXPECT_TRUE(timer.IsRunning());
  env_.FastForwardBy(Seconds(9));  // 15 s: the old deadline passed.
  EXPECT_TRUE(fired_.empty());
  env_.FastForwardBy(Seconds(1));
  EXPECT_EQ(std::vector<TimeDelta>{Seconds(16)}, fired_);
  EXPECT_EQ(0, first);
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerTest, OneShotRestartToEarlierTime) {
  OneShotTimer timer;
  timer.Start(FROM_HERE, Hours(1), Recorder());
  // Here the pending wake-up (1 h) is later than the new deadline (1 s) and cannot be reused, so
  // it is abandoned and a new one posted. A single entry shows that the first start never fires.
  timer.Start(FROM_HERE, Seconds(1), Recorder());
  env_.FastForwardUntilNoTasksRemain();
  EXPECT_EQ(std::vector<TimeDelta>{Seconds(1)}, fired_);
}

TEST_F(TimerTest, StopAndDestructionCancel) {
  struct Case {
    const char* name;
    bool destroy;
  } cases[] = {{"stop", false}, {"destroy", true}};
  for (const Case& c : cases) {
    // Both cases share the fixture's list.
    fired_.clear();
    auto timer = std::make_unique<OneShotTimer>();
    timer->Start(FROM_HERE, Seconds(1), Recorder());
    // The two paths differ: destruction invalidates the weak pointer bound into the wake-up, while
    // Stop() leaves the wake-up to find the timer stopped.
    if (c.destroy)
      timer.reset();
    else
      timer->Stop();
    env_.FastForwardBy(Seconds(5));
    EXPECT_TRUE(fired_.empty()) << c.name;
    if (timer) {
      EXPECT_FALSE(timer->IsRunning());
    }
  }
}

TEST_F(TimerTest, OneShotTaskMayRestartItsOwnTimer) {
  OneShotTimer timer;
  int runs = 0;
  // Start() overwrites the stored task while this closure is running. RunUserTask() has already
  // moved the closure to a local, so it outlives the overwrite.
  RepeatingClosure restart = BindRepeating(
      [](OneShotTimer* timer, int* runs, TimerTest* test) {
        EXPECT_FALSE(timer->IsRunning());  // Already stopped inside.
        test->fired_.push_back(TimeTicks::Now() - test->start_);
        if (++*runs < 3) {
          // The first run at 1 s arms a plain recorder 2 s ahead, hence the second entry at 3 s;
          // the recorder starts nothing further.
          timer->Start(FROM_HERE, Seconds(2),
                       BindOnce(
                           [](TimerTest* t) {
                             t->fired_.push_back(TimeTicks::Now() - t->start_);
                           },
                           Unretained(test)));
        }
      },
      Unretained(&timer), &runs, Unretained(this));
  timer.Start(FROM_HERE, Seconds(1), restart);
  env_.FastForwardUntilNoTasksRemain();
  EXPECT_EQ((std::vector<TimeDelta>{Seconds(1), Seconds(3)}), fired_);
}

TEST_F(TimerTest, RetainingTimerKeepsTaskAcrossStopAndReset) {
  RetainingOneShotTimer timer;
  timer.Start(FROM_HERE, Seconds(5), Recorder());
  env_.FastForwardBy(Seconds(3));
  timer.Reset();  // Full delay again from 3 s.
  env_.FastForwardBy(Seconds(4));
  EXPECT_TRUE(fired_.empty());
  env_.FastForwardBy(Seconds(1));
  EXPECT_EQ(std::vector<TimeDelta>{Seconds(8)}, fired_);
  timer.Stop();
  EXPECT_FALSE(timer.user_task().is_null());
  // Stop() at 8 s kept the task, so Reset() can arm it again without a new Start() and it runs at
  // 8 + 5 = 13 s.
  timer.Reset();
  env_.FastForwardBy(Seconds(5));
  EXPECT_EQ((std::vector<TimeDelta>{Seconds(8), Seconds(13)}), fired_);
}

TEST_F(TimerTest, RepeatingTimerFirstRunAfterOnePeriod) {
  RepeatingTimer timer;
  timer.Start(FROM_HERE, Seconds(2), Recorder());
  env_.FastForwardBy(Seconds(7));
  EXPECT_EQ((std::vector<TimeDelta>{Seconds(2), Seconds(4), Seconds(6)}),
            fired_);
  // The next wake-up is already posted for 8 s; it must find the timer stopped.
  timer.Stop();
  env_.FastForwardBy(Seconds(7));
  EXPECT_EQ(3u, fired_.size());
}

TEST_F(TimerTest, ZeroPeriodInterleavesWithOtherTasks) {
  RepeatingTimer timer;
  std::vector<std::string> order;
  int ticks = 0;
  timer.Start(FROM_HERE, TimeDelta(),
              BindRepeating(
                  [](std::vector<std::string>* order, int* ticks,
                     RepeatingTimer* timer) {
                    order->push_back("tick");
                    // The timer has re-armed before the task runs, so Stop() has to undo that.
                    // Otherwise the zero period would keep posting and RunUntilIdle() would not
                    // return.
                    if (++*ticks == 3) timer->Stop();
                  },
                  &order, &ticks, Unretained(&timer)));
  // Queued behind the first wake-up but ahead of the second, which is posted only when the first
  // tick runs.
  env_.GetMainThreadTaskRunner()->PostTask(
      FROM_HERE,
      BindOnce([](std::vector<std::string>* o) { o->push_back("other"); },
               &order));
  env_.RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"tick", "other", "tick", "tick"}), order);
}

TEST_F(TimerTest, RunsOnTheSequenceItWasStartedOn) {
  auto runner = env_.GetMainThreadTaskRunner();
  OneShotTimer timer;
  bool on_main = false;
  // With no SetTaskRunner() call, the timer falls back to the current default runner.
  timer.Start(FROM_HERE, Seconds(1),
              BindOnce(
                  [](bool* on_main, SingleThreadTaskRunner* r) {
                    *on_main = r->RunsTasksInCurrentSequence();
                  },
                  &on_main, runner.get()));
  env_.FastForwardBy(Seconds(1));
  EXPECT_TRUE(on_main);
}

}  // namespace
}  // namespace base
