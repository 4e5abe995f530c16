/*
 * Feeds samples to TimeWindowStats under a mock clock and compares the resulting text, then checks
 * RollingWindow by itself. The fixture sets the zone to UTC and owns the clock; Feed moves that
 * clock before each sample, Lines splits the text and Stamp builds the expected time. The
 * RollingWindow tests have no fixture, so each makes its own task environment.
 */
#include "tools/cgroup/time_window_stats.h"

#include <time.h>

#include <limits>
#include <string>
#include <vector>

#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/cgroup/rolling_window.h"

namespace ondrel::cgroupstats {
namespace {

// Dropping empty pieces removes the one after the final newline and makes empty text give no
// lines, as the 59-sample case expects.
std::vector<std::string> Lines(const std::string& text) {
  return base::SplitString(text, "\n", base::KEEP_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY);
}

std::string Stamp(base::Time time) {
  base::Time::Exploded t;
  time.UTCExplode(&t);
  return base::StringPrintf("%02d-%02d %02d:%02d:%02d", t.month, t.day_of_month,
                            t.hour, t.minute, t.second);
}

class TimeWindowStatsTest : public testing::Test {
 protected:
  // The members are initialised before this body runs, so tzset already reads the UTC that tz_ put
  // in the environment.
  TimeWindowStatsTest() { tzset(); }
  ~TimeWindowStatsTest() override { tzset(); }

  // Sample i (from 1) has the value i, one second after the previous one.
  void Feed(TimeWindowStats& stats, int from, int to) {
    for (int i = from; i <= to; ++i) {
      // The clock moves first, so after the last sample Now() still equals the time at which it
      // was added.
      env_.AdvanceClock(base::Seconds(1));
      stats.AddSample(i);
    }
  }

  base::ScopedEnvironmentVariableOverride tz_{"TZ", "UTC"};
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
};

TEST_F(TimeWindowStatsTest, TextByNumberOfSamples) {
  struct Case {
    int samples;
    std::vector<std::string> names;  // Window name of each line.
    std::vector<double> values;
  };
  // The ten minute means are 30.5, 90.5 and so on up to 570.5, and their own mean is (30.5 +
  // 570.5) / 2 = 300.5. Sample 61 only starts the next minute, so the text stays as it was at 60.
  const Case cases[] = {
      {59, {}, {}},
      // The first minute: the mean of 1..60.
      {60, {"1-minute"}, {30.5}},
      {61, {"1-minute"}, {30.5}},
      // Ten minutes: the newest five minute means, then their mean.
      {600,
       {"1-minute", "1-minute", "1-minute", "1-minute", "1-minute",
        "10-minute"},
       {570.5, 510.5, 450.5, 390.5, 330.5, 300.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    TimeWindowStats stats("%");
    Feed(stats, 1, c.samples);
    std::vector<std::string> lines = Lines(stats.ToString());
    ASSERT_EQ(lines.size(), c.names.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string value = base::StringPrintf("%6.2f%%", c.values[i]);
      // Compares the name padded to nine columns, the three-character separator and the value; the
      // time stamp is left out, as the clock runs on from case to case.
      EXPECT_EQ(
          lines[i].substr(0, 9 + 3 + value.size()),
          base::StringPrintf("%9s | %s", c.names[i].c_str(), value.c_str()));
    }
  }
}

TEST_F(TimeWindowStatsTest, LineShowsTheWallClockTimeOfTheHandOver) {
  TimeWindowStats stats("MB");
  Feed(stats, 1, 60);
  EXPECT_EQ(stats.ToString(),
            " 1-minute |  30.50MB | " + Stamp(base::Time::Now()) + "\n");
}

TEST_F(TimeWindowStatsTest, ValueWiderThanSixCharactersIsWrittenWhole) {
  TimeWindowStats stats("MB");
  // The clock stands still here, yet a minute line appears: minutes are counted in samples, not in
  // elapsed time.
  for (int i = 0; i < 60; ++i) stats.AddSample(123456.789);
  EXPECT_THAT(stats.ToString(),
              testing::StartsWith(" 1-minute | 123456.79MB | "));
}

TEST_F(TimeWindowStatsTest, ADayKeepsTheNewestTenHoursShownAndTwentyFourHeld) {
  TimeWindowStats stats("%");
  // Hour h (from 1) has the value h for each of its seconds.
  for (int hour = 1; hour <= 25; ++hour) {
    for (int s = 0; s < 3600; ++s) {
      env_.AdvanceClock(base::Seconds(1));
      stats.AddSample(hour);
    }
  }
  std::vector<std::string> lines = Lines(stats.ToString());
  // Five minute lines and five ten-minute lines come first, so the hours start at index 10.
  ASSERT_EQ(lines.size(), 5u + 5u + 10u);
  // The hours shown are 25 down to 16.
  for (int i = 0; i < 10; ++i) {
    EXPECT_THAT(lines[10 + i], testing::StartsWith(base::StringPrintf(
                                   "   1-hour | %6.2f%%", 25.0 - i)));
  }
}

TEST(RollingWindowTest, HoldsTheNewestSamples) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  RollingWindow window;
  for (int i = 1; i <= 61; ++i) window.AddSample(i);
  EXPECT_EQ(window.GetCount(), 60u);
  EXPECT_DOUBLE_EQ(window.GetMean(), 31.5);  // Samples 2 to 61.
  EXPECT_DOUBLE_EQ(window.GetMax(), 61);
}

TEST(RollingWindowTest, MaximumLeavingIsRecomputedOverTheRest) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  // Ten samples fill the window, so the next two push out 1 and then 9. The new 3 is not the
  // maximum either, so the 5 has to be found among the remaining samples.
  RollingWindow window(10);
  for (double v : {1.0, 9.0, 5.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0})
    window.AddSample(v);
  EXPECT_DOUBLE_EQ(window.GetMax(), 9);
  window.AddSample(3);  // Evicts 1.
  EXPECT_DOUBLE_EQ(window.GetMax(), 9);
  window.AddSample(3);  // Evicts the only 9.
  EXPECT_DOUBLE_EQ(window.GetMax(), 5);
  EXPECT_EQ(window.GetCount(), 10u);
}

TEST(RollingWindowTest, NonFiniteSampleDoesNotPoisonTheSum) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  // The non-finite samples must take no slot: with three slots, counting them would have pushed
  // out the 1 when 3 arrived. A NaN added to a running sum could not be subtracted out again.
  RollingWindow window(3);
  window.AddSample(1);
  window.AddSample(std::numeric_limits<double>::quiet_NaN());
  window.AddSample(std::numeric_limits<double>::infinity());
  window.AddSample(3);
  EXPECT_EQ(window.GetCount(), 2u);
  EXPECT_DOUBLE_EQ(window.GetMean(), 2);
  EXPECT_DOUBLE_EQ(window.GetMax(), 3);
}

}  // namespace
}  // namespace ondrel::cgroupstats
