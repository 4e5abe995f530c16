#include "device/clock_source/log_util.h"

#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(LogUtilTest, PersonalDataStaysOutOfLogs) {
  EXPECT_FALSE(IsPiiLoggingEnabled());
  EXPECT_EQ(PiiForLog("00:11:22:33:44:55"), "[REDACTED]");
}

}  // namespace
}  // namespace ondrel
