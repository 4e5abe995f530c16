/*
 * Runs the rate filter on a mock clock, so a burst lands in one instant and windows of minutes
 * pass without real waiting. Tests feed metric names in, then check what the filter leaves behind:
 * its return values, the captured log and the events handed to a fake recorder. Each test gets a
 * fresh fixture and so a fresh filter, while the steps within one test share its counts and its
 * clock.
 */
#include "iot_services/metrics/metrics_filter.h"

#include <string>

#include <gtest/gtest.h>

#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "iot_services/metrics/fake_metrics_recorder.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

constexpr char kBlocked[] = "Dovrel.BlockedMetrics";

class MetricsFilterTest : public testing::Test {
 protected:
  // Calls ShouldSuppressEvent |n| times in the same instant; returns how
  // many were suppressed.
  int Events(const std::string& name, int n) {
    int suppressed = 0;
    for (int i = 0; i < n; ++i)
      suppressed += filter_.ShouldSuppressEvent(name);
    return suppressed;
  }
  void Wait(int seconds) {
    task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(seconds));
  }
  size_t Warnings() const {
    return log_.CountContaining("Metric suppressed, name : ");
  }

  // Declaration order matters: the mock clock must exist before the filter reads time, and
  // |recorder_| must outlive |filter_|, which keeps a plain pointer to it.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log_;
  FakeMetricsRecorder recorder_;
  MetricsFilterImpl filter_{&recorder_};
};

TEST_F(MetricsFilterTest, BurstIsCutAtTheLimitAndReportedEveryLimitCalls) {
  EXPECT_EQ(Events("a", 50), 0);
  EXPECT_TRUE(filter_.ShouldSuppressEvent("a"));  // Call 51: ignored 1.
  EXPECT_TRUE(log_.Contains(logging::LOGGING_WARNING,
                            "Metric suppressed, name : a ignored events : 1"));
  ASSERT_EQ(recorder_.quillo_events().size(), 1u);
  const QuilloEventProto report = recorder_.quillo_events()[0];
  EXPECT_EQ(recorder_.events()[0], kBlocked);
  ASSERT_EQ(report.metadata_size(), 1);
  // The report identifies the blocked name by its hash, and its value is the number of calls
  // ignored so far.
  EXPECT_EQ(report.metadata(0).name_digest(), HashMetricName("a"));
  EXPECT_EQ(report.metadata(0).value(), 1);

  EXPECT_EQ(Events("a", 49), 49);  // Calls 52 to 100: silent.
  EXPECT_EQ(Warnings(), 1u);
  EXPECT_EQ(recorder_.quillo_events().size(), 1u);

  // Silent calls still add to the ignored count: 1 at call 51, 50 at call 100, then 51 here, one
  // limit of 50 after the first report.
  EXPECT_TRUE(filter_.ShouldSuppressEvent("a"));  // Call 101: ignored 51.
  EXPECT_TRUE(log_.Contains(logging::LOGGING_WARNING,
                            "Metric suppressed, name : a ignored events : 51"));
  ASSERT_EQ(recorder_.quillo_events().size(), 2u);
  EXPECT_EQ(recorder_.quillo_events()[1].metadata(0).value(), 51);
}

// Timing of the decay, as sequences of (seconds to wait, calls, how many
// of them are suppressed).
TEST_F(MetricsFilterTest, DecayTable) {
  struct Step {
    int wait_s;
    int calls;
    int suppressed;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // In the first case 50 calls decay to 25 over 150 s; the next call makes 26, the 25th makes 50,
  // which is still within the limit, and one more is blocked.
  const Case cases[] = {
      {"half a window later the count is 26: 25 calls pass",
       {{0, 50, 0}, {150, 25, 0}, {0, 1, 1}}},
      {"a blocked name stays blocked with calls 299 s apart",
       {{0, 51, 1}, {299, 1, 1}, {299, 1, 1}, {299, 1, 1}, {299, 1, 1}}},
      {"a gap of a whole window resets it",
       {{0, 51, 1}, {299, 1, 1}, {300, 50, 0}, {0, 1, 1}}},
      {"the first call passes",
       {{0, 1, 0}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The cases share one filter and a clock that only moves forward, so each needs its own name
    // to start from a zero count.
    const std::string name = "name" + std::to_string(n++);
    int step_index = 0;
    for (const Step& step : c.steps) {
      Wait(step.wait_s);
      EXPECT_EQ(Events(name, step.calls), step.suppressed)
          << c.what << ", step " << step_index;
      ++step_index;
    }
  }
}

TEST_F(MetricsFilterTest, HistogramsHaveTheirOwnLimitAndShareEntries) {
  for (int i = 0; i < 300; ++i)
    ASSERT_FALSE(filter_.ShouldSuppressHistogram("h"));
  EXPECT_TRUE(filter_.ShouldSuppressHistogram("h"));

  // A name used as both takes the limit of whichever reset it last.
  EXPECT_FALSE(filter_.ShouldSuppressHistogram("both"));
  // The histogram call came first and set the limit to 300; with it, these 299 events make exactly
  // 300, so the next call is over.
  EXPECT_EQ(Events("both", 299), 0);
  EXPECT_TRUE(filter_.ShouldSuppressEvent("both"));
}

TEST_F(MetricsFilterTest, BlockedMetricsEventDoesNotReportItself) {
  // A report about this name would itself be an event of this name, so blocking it is only logged.
  EXPECT_EQ(Events(kBlocked, 51), 1);
  EXPECT_TRUE(
      log_.Contains(logging::LOGGING_WARNING,
                    "Metric suppressed, name : Dovrel.BlockedMetrics ignored "
                    "events : 1"));
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(MetricsFilterTest, WithoutRecorderOnlyLogs) {
  MetricsFilterImpl filter(nullptr);
  for (int i = 0; i < 50; ++i)
    ASSERT_FALSE(filter.ShouldSuppressEvent("x"));
  EXPECT_TRUE(filter.ShouldSuppressEvent("x"));
  EXPECT_EQ(Warnings(), 1u);
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(MetricsFilterTest, IdleEntriesAreDropped) {
  for (int i = 0; i < 1000; ++i)
    filter_.ShouldSuppressEvent("distinct" + std::to_string(i));
  EXPECT_EQ(filter_.entry_count_for_testing(), 1000u);
  Wait(200);
  // At 400 s the first 1000 names have been idle for 400 s and go, while this one has been idle
  // for only 200 s, so it is kept and still blocked.
  Events("recent", 51);  // Blocked, and still within its window below.
  Wait(200);
  EXPECT_TRUE(filter_.ShouldSuppressEvent("recent"));
  EXPECT_EQ(filter_.entry_count_for_testing(), 1u);
}

}  // namespace
}  // namespace ondrel
