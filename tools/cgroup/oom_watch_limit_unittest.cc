/*
 * Checks OomWatchLimit with a table of limits around its two bounds: 576 (512 + 64), from which
 * the cap holds, and 64, up to which the reserve takes everything.
 */
#include "tools/cgroup/oom_watch_limit.h"

#include "gtest/gtest.h"

namespace ondrel::cgroupstats {
namespace {

TEST(OomWatchLimitTest, LeavesTheReserveFree) {
  const struct {
    rlim_t descriptor_limit;
    size_t watches;
  } cases[] = {
      {RLIM_INFINITY, kMaxOomWatches},
      {1 << 20, kMaxOomWatches},
      {kMaxOomWatches + kReservedDescriptors, kMaxOomWatches},
      {1024, 512},
      {128, 128 - kReservedDescriptors},
      {kReservedDescriptors + 1, 1},
      {kReservedDescriptors, 0},
      {0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OomWatchLimit(c.descriptor_limit), c.watches)
        << c.descriptor_limit;
  }
}

}  // namespace
}  // namespace ondrel::cgroupstats
