#include "device/clock_source/log_util.h"

#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(LogUtilTest, PersonalDataStaysOutOfLogs) {
  EXPECT_FALSE(IsPiiLoggingEnabled());
  EXPECT_EQ(PiiForLog("00:11:22:33:44:55"), "[REDACTED]");
}

TEST(LogUtilTest, FirstNLetsExactlyNLinesThrough) {
  std::atomic<int> counter{0};
  int allowed = 0;
  for (int i = 0; i < 25; ++i)
    allowed += ShouldLogFirstN(&counter, 10);
  EXPECT_EQ(allowed, 10);
  EXPECT_EQ(counter.load(), 10);

  std::atomic<int> never{0};
  EXPECT_FALSE(ShouldLogFirstN(&never, 0));
  EXPECT_EQ(never.load(), 0);
}

}  // namespace
}  // namespace ondrel
