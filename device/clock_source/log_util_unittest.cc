#include "device/clock_source/log_util.h"

#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(LogUtilTest, PersonalDataStaysOutOfLogs) {
  EXPECT_FALSE(IsPiiLoggingEnabled());
}

}  // namespace
}  // namespace ondrel
