/*
 * Feeds short lists of samples to a fresh RunningStats for each row and compares mean, deviation
 * and extremes, from the empty list, where all are 0, to one with NaN and infinity mixed in.
 */
#include "tools/cgroup/running_stats.h"

#include <limits>
#include <vector>

#include "gtest/gtest.h"

namespace ondrel::cgroupstats {
namespace {

TEST(RunningStatsTest, Table) {
  const struct {
    std::vector<double> samples;
    double mean, stddev, min, max;
  } cases[] = {
      {{}, 0, 0, 0, 0},
      {{7}, 7, 0, 7, 7},
      {{3, 3}, 3, 0, 3, 3},
      {{2, 4, 4, 4, 5, 5, 7, 9}, 5, 2.138089935299395, 2, 9},
      {{-1, 1}, 0, 1.4142135623730951, -1, 1},
      // Samples that are not numbers are left out.
      {{1, std::numeric_limits<double>::quiet_NaN(), 3,
        std::numeric_limits<double>::infinity()},
       2,
       1.4142135623730951,
       1,
       3},
  };
  for (const auto& c : cases) {
    RunningStats stats;
    for (double s : c.samples) stats.AddSample(s);
    EXPECT_DOUBLE_EQ(stats.GetMean(), c.mean);
    // The divisor is one less than the count: the eight samples have mean 5 and squared
    // differences that add up to 32, so sqrt(32 / 7) = 2.138.
    EXPECT_DOUBLE_EQ(stats.GetStdDev(), c.stddev);
    EXPECT_DOUBLE_EQ(stats.GetMin(), c.min);
    EXPECT_DOUBLE_EQ(stats.GetMax(), c.max);
  }
}

}  // namespace
}  // namespace ondrel::cgroupstats
