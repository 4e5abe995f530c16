/*
 * Compares SysInfo with a direct uname() call, and checks that GetBuildTime() gives a plausible
 * and repeatable time.
 */
#include "base/system/sys_info.h"

#include <sys/utsname.h>

#include "base/build_time.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(SysInfoTest, AnswersMatchTheKernel) {
  struct utsname info;
  ASSERT_EQ(uname(&info), 0);
  EXPECT_EQ(SysInfo::OperatingSystemName(), info.sysname);
  EXPECT_EQ(SysInfo::OperatingSystemVersion(), info.release);
  const std::string arch = SysInfo::OperatingSystemArchitecture();
  EXPECT_FALSE(arch.empty());
  // i686 is one of the names reported as x86, so this holds on a 32-bit kernel too.
  EXPECT_NE(arch, "i686");
  // The 16 MiB floor also rules out the 0 that stands for an unknown amount.
  EXPECT_GT(SysInfo::AmountOfPhysicalMemory(), 16 * 1024 * 1024);
}

TEST(BuildTimeTest, FiveInTheMorningUtcOfAPastDay) {
  const Time build_time = GetBuildTime();
  EXPECT_FALSE(build_time.is_null());
  // Built today before 05:00 UTC, the build time is a few hours ahead.
  EXPECT_LE(build_time, Time::Now() + TimeDelta::FromDays(1));
  Time::Exploded exploded;
  build_time.UTCExplode(&exploded);
  EXPECT_GE(exploded.year, 2024);
  EXPECT_EQ(exploded.hour, 5);
  EXPECT_EQ(exploded.minute, 0);
  // A second call must agree with the first, so the value may not follow the clock.
  EXPECT_EQ(GetBuildTime(), build_time);
}

}  // namespace
}  // namespace base
