#include <vector>

#include "base/functional/bind.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/task_environment.h"
#include "base/time/time.h"
#include "components/metrics/log_rotation_timer.h"
#include "components/metrics/log_upload_timer.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using base::TimeDelta;

class SchedulerTest : public testing::Test {
 protected:
  // The seconds since the test began at which the task ran.
  void OnTask() {
    runs_.push_back((base::TimeTicks::Now() - start_).InSeconds());
  }
  base::RepeatingClosure Task() {
    return base::BindRepeating(&SchedulerTest::OnTask, base::Unretained(this));
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  const base::TimeTicks start_ = base::TimeTicks::Now();
  std::vector<int64_t> runs_;
};

TEST_F(SchedulerTest, UploadBackOffDoublesToADayAndASuccessResetsIt) {
  LogUploadTimer timer(Task(), /*fast_startup=*/true);
  timer.Start();
  env_.RunUntilIdle();
  ASSERT_EQ(runs_, std::vector<int64_t>{0});

  // Each failure waits the current delay, then doubles it.
  const int64_t expected_waits[] = {300,   600,   1200,  2400,  4800, 9600,
                                    19200, 38400, 76800, 86400, 86400};
  for (int64_t wait : expected_waits) {
    const int64_t before = runs_.back();
    timer.UploadEnded(/*server_is_healthy=*/false);
    env_.FastForwardBy(TimeDelta::FromSeconds(wait) -
                       TimeDelta::FromSeconds(1));
    EXPECT_EQ(runs_.back(), before) << wait;
    env_.FastForwardBy(TimeDelta::FromSeconds(1));
    EXPECT_EQ(runs_.back() - before, wait);
  }
  // A success waits 3 seconds and starts the back-off again at 300.
  timer.UploadEnded(true);
  EXPECT_EQ(timer.retry_delay_for_testing(), TimeDelta::FromSeconds(300));
  int64_t before = runs_.back();
  env_.FastForwardBy(TimeDelta::FromSeconds(3));
  EXPECT_EQ(runs_.back() - before, 3);
  timer.UploadEnded(false);
  before = runs_.back();
  env_.FastForwardBy(TimeDelta::FromSeconds(300));
  EXPECT_EQ(runs_.back() - before, 300);

  // Capped by the data-use limit: five minutes.
  timer.UploadCapped();
  before = runs_.back();
  env_.FastForwardBy(TimeDelta::FromSeconds(300));
  EXPECT_EQ(runs_.back() - before, 300);
}

TEST_F(SchedulerTest, NeverFiresWhileTheTaskIsPending) {
  LogUploadTimer timer(Task(), /*fast_startup=*/false);
  timer.Start();
  env_.FastForwardBy(TimeDelta::FromSeconds(59));
  EXPECT_TRUE(runs_.empty());
  env_.FastForwardBy(TimeDelta::FromSeconds(1));
  EXPECT_EQ(runs_, std::vector<int64_t>{60});
  // Still pending: starting again arms nothing.
  timer.Stop();
  timer.Start();
  env_.FastForwardBy(TimeDelta::FromHours(2));
  EXPECT_EQ(runs_.size(), 1u);

  // Finished while stopped: the interval is kept, the timer not armed.
  timer.Stop();
  timer.UploadEnded(true);
  EXPECT_FALSE(timer.timer_running_for_testing());
  EXPECT_EQ(timer.interval_for_testing(), TimeDelta::FromSeconds(3));
  env_.FastForwardBy(TimeDelta::FromHours(1));
  EXPECT_EQ(runs_.size(), 1u);
  timer.Start();
  env_.FastForwardBy(TimeDelta::FromSeconds(3));
  EXPECT_EQ(runs_.size(), 2u);

  // Cancelled: stopped, and the pending task counts as finished.
  timer.StopAfterCancel();
  EXPECT_FALSE(timer.timer_running_for_testing());
  timer.Start();
  env_.FastForwardBy(TimeDelta::FromSeconds(3));
  EXPECT_EQ(runs_.size(), 3u);
}

TEST_F(SchedulerTest, RotationWaitsForTheStartupWork) {
  struct Case {
    bool startup_first;
    int recorded;
  };
  for (const Case c : {Case{false, 0}, Case{true, 1}}) {
    runs_.clear();
    base::HistogramTester histograms;
    LogRotationTimer timer(
        Task(), base::BindRepeating([] { return TimeDelta::FromSeconds(120); }),
        /*fast_startup=*/true);
    if (c.startup_first) timer.StartupTaskComplete();
    timer.Start();
    env_.RunUntilIdle();
    if (!c.startup_first) {
      // The timer fired first: the rotation waits for the start-up work.
      EXPECT_TRUE(runs_.empty());
      timer.StartupTaskComplete();
    }
    EXPECT_EQ(runs_.size(), 1u) << c.startup_first;
    histograms.ExpectUniqueSample("KPX.InitSequence", c.recorded, 1);

    // Every rotation is followed by the next after the interval.
    timer.RotationDone();
    env_.FastForwardBy(TimeDelta::FromSeconds(119));
    EXPECT_EQ(runs_.size(), 1u);
    env_.FastForwardBy(TimeDelta::FromSeconds(1));
    EXPECT_EQ(runs_.size(), 2u);
  }
}

}  // namespace
}  // namespace ondrel
