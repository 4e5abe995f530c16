// A process whose C library lookup finds no "localtime_r": the error is
// logged once, without deadlocking on the log line's own timestamp, and
// the _r conversions give UTC.

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "linux/localtime_interceptor.h"

extern "C" struct tm* localtime64_r(const time_t* timep, struct tm* result);

namespace ondrel::internal {

void* LookupWithoutLocaltimeR(const char* name) {
  return strcmp(name, "localtime_r") ? dlsym(RTLD_NEXT, name) : nullptr;
}

namespace {

TEST(LocaltimeFallbackTest, MissingLocaltimeRGivesUtcAndOneError) {
  base::test::ScopedLogCapture log;
  const time_t when = 1772921109;  // 2026-03-07 22:05:09 UTC.
  struct tm first = {}, second = {}, wide = {};
  ASSERT_EQ(localtime_r(&when, &first), &first);
  ASSERT_EQ(localtime_r(&when, &second), &second);
  ASSERT_EQ(localtime64_r(&when, &wide), &wide);
  for (const struct tm* tm : {&first, &second, &wide}) {
    EXPECT_EQ(tm->tm_hour, 22);
    EXPECT_EQ(tm->tm_min, 5);
    EXPECT_EQ(tm->tm_mday, 7);
  }
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].severity, logging::LOGGING_ERROR);
  EXPECT_EQ(log.messages()[0].rfind(
                "Your system is broken: dlsym doesn't work! This has been "
                "reported to be caused by Nvidia's libGL. You should expect "
                "time related functions to misbehave. ",
                0),
            0u);
}

}  // namespace
}  // namespace ondrel::internal

int main(int argc, char** argv) {
  // A time zone far from UTC, so that a local result would show.
  setenv("TZ", "<+0530>-5:30", 1);
  tzset();
  ondrel::internal::SetSymbolLookupForTesting(
      &ondrel::internal::LookupWithoutLocaltimeR);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
