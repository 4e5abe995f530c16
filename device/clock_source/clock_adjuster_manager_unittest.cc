/*
 * Drives the manager through its public operations, with fake clocks below it and a test state
 * monitor beside it. The fakes show whether and how often each clock was started or stopped, the
 * captured log gives the order of those steps, and the monitor holds the published states. Ticks
 * are delivered by hand and time is mocked, so windows of up to an hour pass without waiting. The
 * last test builds its own manager without an adjustable clock, to check that nothing happens
 * then.
 */
#include "device/clock_source/clock_adjuster_manager.h"

#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "device/clock_source/test/fake_clock_source.h"
#include "device/clock_source/test/test_state_monitor.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The group and the name that SetStatus() passes separately, joined by a dot; History() takes the
// group alone.
constexpr char kStatusKey[] = "DockAudio.CLOCK_ADJUSTER_STATUS";

class ClockAdjusterManagerTest : public testing::Test {
 protected:
  // The raw pointers are taken before the clocks are moved into the manager, which owns them from
  // then on. They are valid only while manager_ exists.
  ClockAdjusterManagerTest() {
    auto reference =
        std::make_unique<FakeClockSource>(base::Microseconds(1000));
    auto adjusting =
        std::make_unique<FakeAdjustableClockSource>(base::Microseconds(1000));
    reference_ = reference.get();
    adjusting_ = adjusting.get();
    manager_ = std::make_unique<ClockAdjusterManager>(
        std::move(reference), std::move(adjusting), monitor_.get());
  }

  // Whether each clock is being read, reference first.
  std::vector<bool> Reading() const {
    return {reference_->started, adjusting_->started};
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY};
  // Declared before manager_ and so destroyed after it, since the manager and its statistics
  // objects keep a pointer to the monitor.
  TestStateMonitor monitor_;
  FakeClockSource* reference_;
  FakeAdjustableClockSource* adjusting_;
  std::unique_ptr<ClockAdjusterManager> manager_;
};

TEST_F(ClockAdjusterManagerTest, StartAndStopReadBothClocksEverySecond) {
  base::test::ScopedLogCapture log;
  manager_->Start();
  EXPECT_THAT(Reading(), ElementsAre(true, true));
  EXPECT_EQ(reference_->reading_interval, base::Seconds(1));
  EXPECT_EQ(adjusting_->reading_interval, base::Seconds(1));
  manager_->Stop();
  manager_->Stop();  // Not running: nothing.
  EXPECT_THAT(Reading(), ElementsAre(false, false));
  // The exact list also proves that the second Stop() returned before logging.
  EXPECT_THAT(log.messages(),
              ElementsAre("Clock adjuster started", "Clock adjuster stopped"));
}

TEST_F(ClockAdjusterManagerTest, OffStopsTheClocksUntilTheStatusLeavesIt) {
  manager_->Start();
  // Capturing begins after Start(), so the list below holds just the messages caused by the two
  // status changes.
  base::test::ScopedLogCapture log;
  manager_->SetStatus(ClockAdjusterStatus::OFF);
  EXPECT_THAT(Reading(), ElementsAre(false, false));
  EXPECT_EQ(monitor_.Value(kStatusKey), "OFF");
  manager_->SetStatus(ClockAdjusterStatus::ON);
  EXPECT_THAT(Reading(), ElementsAre(true, true));
  EXPECT_FALSE(adjusting_->dry_run);
  EXPECT_THAT(log.messages(),
              ElementsAre("Clock adjuster stopped", "Clock adjuster started"));
  // The first entry has no old value because the initial ON is never published, only changes are.
  EXPECT_THAT(monitor_.History("DockAudio"),
              ElementsAre("CLOCK_ADJUSTER_STATUS: ->OFF",
                          "CLOCK_ADJUSTER_STATUS: OFF->ON"));
}

// Stop() while OFF is ignored and the manager still counts as running, so
// that the next ON starts the clocks even though the endpoint went away.
TEST_F(ClockAdjusterManagerTest, StopWhileOffIsIgnored) {
  manager_->Start();
  manager_->SetStatus(ClockAdjusterStatus::OFF);
  manager_->Stop();
  // The one stop comes from the change to OFF; the Stop() after it added none.
  EXPECT_EQ(reference_->stops, 1);
  manager_->SetStatus(ClockAdjusterStatus::ON);
  EXPECT_THAT(Reading(), ElementsAre(true, true));
}

TEST_F(ClockAdjusterManagerTest, DryRunSwitchesTheClockWithoutRestarting) {
  manager_->Start();
  manager_->SetStatus(ClockAdjusterStatus::DRY);
  EXPECT_TRUE(adjusting_->dry_run);
  // Still the start made by Start(): SetStatus() starts the clocks again only when the old status
  // was OFF.
  EXPECT_EQ(reference_->starts, 1);
  EXPECT_EQ(adjusting_->starts, 1);
  EXPECT_EQ(monitor_.Value(kStatusKey), "DRY");
  manager_->SetStatus(ClockAdjusterStatus::ON);
  EXPECT_FALSE(adjusting_->dry_run);
  EXPECT_EQ(adjusting_->starts, 1);
}

TEST_F(ClockAdjusterManagerTest, SameStatusRecordsNothing) {
  manager_->SetStatus(ClockAdjusterStatus::ON);
  // ON is the status a new manager has, so the call returns before it publishes anything.
  EXPECT_FALSE(monitor_.Value(kStatusKey));
  manager_->SetStatus(ClockAdjusterStatus::DRY);
  manager_->SetStatus(ClockAdjusterStatus::DRY);
  EXPECT_THAT(monitor_.History("DockAudio"),
              ElementsAre("CLOCK_ADJUSTER_STATUS: ->DRY"));
}

// Not running, a status is only stored (DRY and ON reach the clock's dry
// run at once); Start() then honours it.
TEST_F(ClockAdjusterManagerTest, StatusBeforeStart) {
  manager_->SetStatus(ClockAdjusterStatus::OFF);
  // Marks the manager as running but leaves the clocks alone, which is why the change to DRY below
  // starts them.
  manager_->Start();
  EXPECT_THAT(Reading(), ElementsAre(false, false));
  manager_->SetStatus(ClockAdjusterStatus::DRY);
  EXPECT_THAT(Reading(), ElementsAre(true, true));
  EXPECT_TRUE(adjusting_->dry_run);

  manager_->Stop();
  // With the manager stopped, leaving DRY clears the dry run but must not start a clock.
  manager_->SetStatus(ClockAdjusterStatus::ON);
  EXPECT_FALSE(adjusting_->dry_run);
  EXPECT_THAT(Reading(), ElementsAre(false, false));
}

TEST_F(ClockAdjusterManagerTest, ForwardsDelaysAndRecoveryToTheAdjuster) {
  manager_->Start();
  // Both batches tick every 1000 us and the second continues the first without a gap, so the
  // difference between the two adjustments comes from the delay and the recovery switch set in
  // between.
  reference_->Deliver({1000, 2000, 3000});
  manager_->OnAudioBufferDelayComputed(9000);
  manager_->SetBufferLevelRecovery(true);
  reference_->Deliver({4000, 5000, 6000});
  ASSERT_EQ(adjusting_->adjustments.size(), 2u);
  EXPECT_NEAR(adjusting_->adjustments[1] - adjusting_->adjustments[0], -40,
              0.01);
  manager_->SaveTimestampsForDebugging(base::FilePath("/tmp/x"),
                                       base::Seconds(5));
}

// The statistics objects publish on their own: the trim reporters every
// window whether or not the clocks are read, the interval metrics once a
// window's batches have come.
TEST_F(ClockAdjusterManagerTest, PublishesStatisticsPerWindow) {
  // The manager has not been started: the 30-second trim report comes from its timer alone and
  // counts no adjustments, while the 5-minute one is not due yet.
  env_.FastForwardBy(base::Seconds(30));
  EXPECT_EQ(monitor_.Value("DockAudio-ClockAdjustment-30sec."),
            "count: 0, avg: 0, var: 0, min: 0, max: 0");
  EXPECT_FALSE(monitor_.Value("DockAudio-ClockAdjustment-5min."));

  manager_->Start();
  // At one reading a second, 30 batches fill the 30-second window and fall short of the 300 for 5
  // minutes. Mock time stands still in this loop, so the interval metrics go by batches and not by
  // the timer.
  for (int batch = 0; batch < 30; ++batch) {
    const int64_t start = 1000000 + batch * 1000000;
    reference_->Deliver({start, start + 1000, start + 2000});
    adjusting_->Deliver({start, start + 999, start + 1998});
  }
  // Batches begin 1000000 us apart but span 2000 us, so an interval counted across two batches
  // would be 998000. A maximum of 1000 shows that intervals are taken within a batch only.
  EXPECT_EQ(monitor_.Value("DockAudio-RefClock-30s.Mean"),
            "mean: 1000, var: 0, min: 1000 (0), max: 1000 (0)");
  EXPECT_EQ(monitor_.Value("DockAudio-AdjClock-30s.Mean"),
            "mean: 999, var: 0, min: 999 (0), max: 999 (0)");
  EXPECT_FALSE(monitor_.Value("DockAudio-RefClock-5m.Mean"));

  // With the 30 seconds above this makes 3630 seconds, past the end of both longer trim windows.
  env_.FastForwardBy(base::Hours(1));
  EXPECT_TRUE(monitor_.Value("DockAudio-ClockAdjustment-5min."));
  EXPECT_TRUE(monitor_.Value("DockAudio-ClockAdjustment-1hr."));
}

TEST_F(ClockAdjusterManagerTest, ObserversLeaveBeforeTheClocks) {
  // The observers are attached by the constructor, so Start() is not needed here.
  EXPECT_TRUE(reference_->has_observers());
  EXPECT_TRUE(adjusting_->has_observers());
  manager_.reset();  // The fakes' observer lists check they are empty.
}

// Without both clocks every operation does nothing: no clock is read, no
// status is recorded, no statistics are published.
TEST(ClockAdjusterManagerInertTest, MissingClockMakesAnInertManager) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY};
  TestStateMonitor monitor;
  // The adjustable clock is null in both passes; the reference clock is present in the first and
  // null in the second.
  for (bool with_reference : {true, false}) {
    SCOPED_TRACE(with_reference);
    auto reference =
        std::make_unique<FakeClockSource>(base::Microseconds(1000));
    FakeClockSource* reference_ptr = reference.get();
    base::test::ScopedLogCapture log;
    ClockAdjusterManager manager(
        with_reference ? std::move(reference) : nullptr, nullptr,
        monitor.get());
    EXPECT_TRUE(manager.is_inert());
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_ERROR,
        "Null reference clock or output clock. Returning nullptr."));
    // Drops what the constructor logged, so that the check for an empty log covers the operations
    // alone.
    log.Clear();

    manager.Start();
    manager.SetStatus(ClockAdjusterStatus::DRY);
    manager.SetStatus(ClockAdjusterStatus::OFF);
    manager.OnAudioBufferDelayComputed(9000);
    manager.SetBufferLevelRecovery(true);
    manager.SaveTimestampsForDebugging(base::FilePath("/tmp/x"),
                                       base::Seconds(1));
    manager.Stop();
    // Twice the longest window, so a trim reporter created by mistake would have published by now.
    env.FastForwardBy(base::Hours(2));
    // In this pass the manager owns the fake, even though it is inert, so the pointer is still
    // valid.
    if (with_reference) {
      EXPECT_EQ(reference_ptr->starts, 0);
      EXPECT_FALSE(reference_ptr->has_observers());
    }
    EXPECT_THAT(log.messages(), IsEmpty());
    EXPECT_FALSE(monitor.Value(kStatusKey));
    EXPECT_FALSE(monitor.Value("DockAudio-ClockAdjustment-30sec."));
  }
}

}  // namespace
}  // namespace ondrel
