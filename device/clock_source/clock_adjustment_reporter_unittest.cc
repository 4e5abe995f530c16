/*
 * Checks the reporter's state name and its published text under a mocked clock. Each test builds a
 * reporter on the fixture's fake clock, changes the trim at chosen moments and moves time forward,
 * which also fires the report timer; the monitor then holds the text to compare.
 */
#include "device/clock_source/clock_adjustment_reporter.h"

#include <memory>

#include "base/test/task_environment.h"
#include "device/clock_source/test/fake_clock_source.h"
#include "device/clock_source/test/test_state_monitor.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using ::testing::ElementsAre;

class ClockAdjustmentReporterTest : public testing::Test {
 protected:
  std::unique_ptr<ClockAdjustmentReporter> MakeReporter(
      base::TimeDelta window) {
    return std::make_unique<ClockAdjustmentReporter>(&clock_, window,
                                                     monitor_.get());
  }

  // With mock time only FastForwardBy moves the clock, so the time shares are exact and the
  // expected texts can be compared literally.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY};
  TestStateMonitor monitor_;
  FakeAdjustableClockSource clock_{base::Microseconds(1000)};
};

TEST_F(ClockAdjustmentReporterTest, NamesTheWindowInWords) {
  struct Case {
    base::TimeDelta window;
    const char* name;
  } cases[] = {
      {base::Seconds(30), "DockAudio-ClockAdjustment-30sec"},
      {base::Seconds(59), "DockAudio-ClockAdjustment-59sec"},
      {base::Seconds(300), "DockAudio-ClockAdjustment-5min"},
      {base::Seconds(3599), "DockAudio-ClockAdjustment-59min"},
      {base::Seconds(3600), "DockAudio-ClockAdjustment-1hr"},
      {base::Hours(25), "DockAudio-ClockAdjustment-25hr"},
  };
  // No time passes here, so these reporters come and go without reporting.
  for (const Case& c : cases) {
    EXPECT_EQ(MakeReporter(c.window)->name(), c.name);
  }
}

// From 0 ppm: +2 at the start of a 30 s window and +4 at its middle. The
// starting value counts for the minimum; the closing call of the report is
// not counted.
TEST_F(ClockAdjustmentReporterTest, WeighsEachValueByItsTimeInForce) {
  auto reporter = MakeReporter(base::Seconds(30));
  // Falls at the instant of construction, so the starting 0 gets no weight in the mean but still
  // sets the minimum.
  clock_.SetAdjustment(2);
  env_.FastForwardBy(base::Seconds(15));
  clock_.SetAdjustment(4);
  env_.FastForwardBy(base::Seconds(15));
  // The mean is 2 * 0.5 + 4 * 0.5 = 3, the mean square 4 * 0.5 + 16 * 0.5 = 10, and the variance
  // 10 - 9 = 1.
  EXPECT_EQ(monitor_.Value("DockAudio-ClockAdjustment-30sec."),
            "count: 2, avg: 3, var: 1, min: 0, max: 4");

  // The next window starts from the value in force, and a window without
  // adjustments reports it alone.
  env_.FastForwardBy(base::Seconds(30));
  EXPECT_EQ(monitor_.Value("DockAudio-ClockAdjustment-30sec."),
            "count: 0, avg: 4, var: 0, min: 4, max: 4");
  EXPECT_THAT(monitor_.History("DockAudio-ClockAdjustment-30sec"),
              ElementsAre(": count: 2, avg: 3, var: 1, min: 0, max: 4",
                          ": count: 0, avg: 4, var: 0, min: 4, max: 4"));
}

TEST_F(ClockAdjustmentReporterTest, StartsFromTheClocksTrimAndStopsWithIt) {
  // Set before the reporter exists, so it is the starting value and not a counted adjustment.
  clock_.ppm = -1.5f;
  auto reporter = MakeReporter(base::Seconds(10));
  env_.FastForwardBy(base::Seconds(5));
  // Replaced at the same instant: it has no weight but is counted and becomes the minimum.
  clock_.SetAdjustment(-3);
  clock_.SetAdjustment(1);
  env_.FastForwardBy(base::Seconds(5));
  // The mean is (-1.5 + 1) / 2 = -0.25, the mean square (2.25 + 1) / 2 = 1.625, less 0.0625.
  EXPECT_EQ(monitor_.Value("DockAudio-ClockAdjustment-10sec."),
            "count: 2, avg: -0.25, var: 1.5625, min: -3, max: 1");
  reporter.reset();
  env_.FastForwardBy(base::Seconds(60));  // No timer left behind.
}

}  // namespace
}  // namespace ondrel
