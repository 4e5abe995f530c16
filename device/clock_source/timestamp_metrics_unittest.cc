/*
 * Checks the text of the statistics, the window lengths in batches and the reports made when a
 * window ends. The fixture connects a fake clock, the metrics and a test monitor: a delivered
 * batch runs through the observer call, and the monitor then holds what was recorded. Its two
 * windows differ in length, which shows that they count apart.
 */
#include "device/clock_source/timestamp_metrics.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "device/clock_source/running_stats.h"
#include "device/clock_source/test/fake_clock_source.h"
#include "device/clock_source/test/test_state_monitor.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(RunningStatsTest, FormatsThenStartsAfresh) {
  RunningStats stats;
  // The deviations 0, 1 and -1 give a variance of 2 / 3, so the divisor is the number of values,
  // not one fewer. The number in brackets is the zero-based index of the extreme: 999 came third,
  // hence 2.
  for (int64_t x : {1000, 1001, 999}) stats.Add(x);
  EXPECT_EQ(stats.Format(), "mean: 1000, var: 0.666667, min: 999 (2), "
                            "max: 1001 (1)");
  // The second call finds no values: the extremes show their starting points, with -1 for no
  // index.
  EXPECT_EQ(stats.Format(),
            "mean: 0, var: 0, min: 9223372036854775807 (-1), max: 0 (-1)");
  // The first of equal extremes keeps its index; the maximum starts at 0.
  for (int64_t x : {-5, -7, -7, -6}) stats.Add(x);
  // The sum of -25 over 4 values is -6.25; the squared deviations add up to 2.75, which over 4 is
  // 0.6875.
  EXPECT_EQ(stats.Format(), "mean: -6.25, var: 0.6875, min: -7 (1), "
                            "max: 0 (-1)");
}

// The length of a window in batches assumes a 1 ms tick: window / tick /
// whole milliseconds of the reading interval. Other ticks stretch or
// shrink the windows, and a tick of 0 makes them endless.
TEST(TimestampMetricsTest, BatchesPerReportFollowTheTick) {
  struct Case {
    int64_t tick_us;
    std::vector<int64_t> batches;  // 30 s, 5 min, 1 h.
  } cases[] = {
      {1000, {30, 300, 3600}},
      {500, {60, 600, 7200}},
      {2000, {15, 150, 1800}},
      {125, {240, 2400, 28800}},
      {1001, {30, 300, 3596}},
      {3, {10000, 100000, 1200000}},
      {0, {INT_MAX, INT_MAX, INT_MAX}},
  };
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY};
  TestStateMonitor monitor;
  // Kept in the order of the expected columns, as the results come back in window order. A tick of
  // 2000 us makes the first one 30 s / 2 ms / 1000 = 15.
  const ReportWindows windows = {{base::Seconds(30), "30s"},
                                 {base::Seconds(300), "5m"},
                                 {base::Seconds(3600), "1h"}};
  for (const Case& c : cases) {
    FakeClockSource clock(base::Microseconds(c.tick_us));
    // Declared after the clock and so destroyed first, while the clock it unregisters from still
    // exists.
    TimestampMetrics metrics("RefClock", &clock, base::Seconds(1), windows,
                             monitor.get());
    EXPECT_THAT(metrics.BatchesPerReportForTesting(),
                ElementsAreArray(c.batches))
        << c.tick_us;
  }
}

class TimestampMetricsReportTest : public testing::Test {
 protected:
  // The counter outlives a test; without the reset, a test's first warning might be one that is
  // throttled.
  void SetUp() override { TimestampMetrics::ResetLogCountersForTesting(); }
  void TearDown() override { metrics_.reset(); }

  // Three ticks |interval_us| apart.
  void Batch(int64_t interval_us) {
    clock_.Deliver({next_, next_ + interval_us, next_ + 2 * interval_us});
    next_ += 3 * interval_us;
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY};
  TestStateMonitor monitor_;
  FakeClockSource clock_{base::Microseconds(1000)};
  // Windows of 3 and 4 batches.
  std::unique_ptr<TimestampMetrics> metrics_ = std::make_unique<
      TimestampMetrics>("RefClock", &clock_, base::Seconds(1),
                        ReportWindows{{base::Seconds(3), "3s"},
                                      {base::Seconds(4), "4s"}},
                        monitor_.get());
  int64_t next_ = 1000000;
};

TEST_F(TimestampMetricsReportTest, WindowEndRecordsMeanAndVariance) {
  Batch(1000);
  Batch(1001);
  EXPECT_FALSE(monitor_.Value("DockAudio-RefClock-3s.Mean"));
  Batch(999);
  EXPECT_EQ(monitor_.Value("DockAudio-RefClock-3s.Mean"),
            "mean: 1000, var: 0.666667, min: 999 (2), max: 1001 (1)");
  // A variance of 0 does not exceed the maximum's starting value of 0, so the maximum keeps index
  // -1.
  EXPECT_EQ(monitor_.Value("DockAudio-RefClock-3s.Var"),
            "mean: 0, var: 0, min: 0 (0), max: 0 (-1)");
  EXPECT_FALSE(monitor_.Value("DockAudio-RefClock-4s.Mean"));
  Batch(1000);
  // The longer window still holds the first three means: squared deviations of 2 over 4 values
  // give 0.5.
  EXPECT_EQ(monitor_.Value("DockAudio-RefClock-4s.Mean"),
            "mean: 1000, var: 0.5, min: 999 (2), max: 1001 (1)");
  EXPECT_THAT(monitor_.History("DockAudio-RefClock-3s"),
              ElementsAre("Mean: mean: 1000, var: 0.666667, min: 999 (2), "
                          "max: 1001 (1)",
                          "Var: mean: 0, var: 0, min: 0 (0), max: 0 (-1)"));
}

// Only intervals within a batch count; the per-batch figures are truncated
// toward zero.
TEST_F(TimestampMetricsReportTest, PerBatchFiguresAreWholeMicroseconds) {
  clock_.Deliver({0, 1000, 2001, 3001});  // Mean 1000.33, var 0.22.
  clock_.Deliver({10000, 9000, 7000});    // Mean -1500, var 250000.
  // Intervals clamped to the int64 range: mean 0, the variance saturates.
  clock_.Deliver({INT64_MIN, INT64_MAX, 5});
  // The means 1000, -1500 and 0 add up to -500, a third of which is -166.667.
  EXPECT_EQ(monitor_.Value("DockAudio-RefClock-3s.Mean"),
            "mean: -166.667, var: 1.05556e+06, min: -1500 (1), "
            "max: 1000 (0)");
  EXPECT_EQ(monitor_.Value("DockAudio-RefClock-3s.Var"),
            "mean: 3.07446e+18, var: 1.89046e+37, min: 0 (0), "
            "max: 9223372036854775807 (2)");
}

TEST_F(TimestampMetricsReportTest, BatchOfOneTimestampIsOnlyLogged) {
  base::test::ScopedLogCapture log;
  for (int i = 0; i < 3; ++i) clock_.Deliver({5});
  clock_.Deliver({});
  EXPECT_FALSE(monitor_.Value("DockAudio-RefClock-3s.Mean"));
  // Every 10th is logged.
  EXPECT_THAT(log.messages(), ElementsAre("Timestamp buffer of size 1"));
  // Two full batches leave the window of 3 open; had one of the four deliveries above counted, it
  // would have ended by now.
  Batch(1000);
  Batch(1000);
  EXPECT_FALSE(monitor_.Value("DockAudio-RefClock-3s.Mean"));
}

}  // namespace
}  // namespace ondrel
