#include "linux/localtime_interceptor.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <map>
#include <string>

#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_time_zone.h"
#include "gtest/gtest.h"

extern "C" struct tm* localtime64(const time_t* timep);
extern "C" struct tm* localtime64_r(const time_t* timep, struct tm* result);

namespace ondrel::internal {
namespace {

// 2026-03-07 22:05:09 UTC.
constexpr time_t kSomeTime = 1772921109;

std::string Text(const struct tm& tm) {
  char text[64];
  strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S %z", &tm);
  return text;
}

// The program's own definitions of the four names.
const struct {
  const char* name;
  void* own;
} kExports[] = {
    {"localtime", reinterpret_cast<void*>(&localtime)},
    {"localtime_r", reinterpret_cast<void*>(&localtime_r)},
    {"localtime64", reinterpret_cast<void*>(&localtime64)},
    {"localtime64_r", reinterpret_cast<void*>(&localtime64_r)},
};

// RTLD_DEFAULT searches in the usual global order, so an equal address shows that another library
// looking up the name would also reach the program's definition.
TEST(LocaltimeInterceptorTest, ProgramExportsTheConversions) {
  for (const auto& e : kExports) {
    EXPECT_EQ(dlsym(RTLD_DEFAULT, e.name), e.own) << e.name;
  }
}

TEST(LocaltimeInterceptorTest, ResultsAreTheLocalTime) {
  // POSIX zone strings count west as positive, so "-5:30" is east: 22:05:09 plus 5:30 is 03:35:09
  // on the next day. In the third zone summer time starts on the second Sunday of March, 8 March
  // 2026, so the moment still has the winter offset and gives 17:05:09.
  const struct {
    const char* zone;
    const char* expected;
  } kCases[] = {
      {"UTC0", "2026-03-07 22:05:09 +0000"},
      {"<+0530>-5:30", "2026-03-08 03:35:09 +0530"},
      {"EST5EDT,M3.2.0,M11.1.0", "2026-03-07 17:05:09 -0500"},
  };
  base::test::ScopedLogCapture log;
  for (const auto& c : kCases) {
    base::test::ScopedTimeZone zone(c.zone);
    const time_t when = kSomeTime;
    struct tm mine = {}, mine64 = {};
    EXPECT_EQ(localtime_r(&when, &mine), &mine);
    EXPECT_EQ(localtime64_r(&when, &mine64), &mine64);
    EXPECT_EQ(Text(mine), c.expected) << c.zone;
    EXPECT_EQ(Text(mine64), c.expected) << c.zone;
    // The result lives in storage that a later conversion may overwrite, so its text is taken
    // before the next call.
    struct tm* shared = localtime(&when);
    ASSERT_TRUE(shared);
    EXPECT_EQ(Text(*shared), c.expected) << c.zone;
    shared = localtime64(&when);
    ASSERT_TRUE(shared);
    EXPECT_EQ(Text(*shared), c.expected) << c.zone;
  }
  // This C library has no separate 64-bit names: the fallback is silent.
  EXPECT_TRUE(log.records().empty());
}

// Lookups that know only some of the names.
void* All(const char* name) {
  for (const auto& e : kExports) {
    if (!strcmp(name, e.name)) return e.own;
  }
  return nullptr;
}
void* OnlyPlain(const char* name) {
  return strstr(name, "64") ? nullptr : All(name);
}
void* NoLocaltimeR(const char* name) {
  return strcmp(name, "localtime_r") ? All(name) : nullptr;
}
void* Nothing(const char*) { return nullptr; }

TEST(LocaltimeInterceptorTest, ChoosesStandInsForMissingNames) {
  using F = LocaltimeFunction;
  using R = LocaltimeRFunction;
  // Only null entries are replaced. Without "localtime_r", the found localtime64_r is therefore
  // kept while localtime_r becomes gmtime_r. Missing 64-bit names alone do not count as a failure.
  const struct {
    const char* name;
    SymbolLookup lookup;
    F localtime;
    F localtime64;
    R localtime_r;
    R localtime64_r;
    bool failed;
  } kCases[] = {
      {"all", &All, &::localtime, &::localtime64, &::localtime_r,
       &::localtime64_r, false},
      {"only plain", &OnlyPlain, &::localtime, &::localtime, &::localtime_r,
       &::localtime_r, false},
      {"no localtime_r", &NoLocaltimeR, &::localtime, &::localtime64,
       &::gmtime_r, &::localtime64_r, true},
      {"nothing", &Nothing, &::gmtime, &::gmtime, &::gmtime_r, &::gmtime_r,
       true},
  };
  for (const auto& c : kCases) {
    LocaltimeFunctions chosen = ChooseLocaltimeFunctions(c.lookup);
    EXPECT_EQ(chosen.localtime, c.localtime) << c.name;
    EXPECT_EQ(chosen.localtime64, c.localtime64) << c.name;
    EXPECT_EQ(chosen.localtime_r, c.localtime_r) << c.name;
    EXPECT_EQ(chosen.localtime64_r, c.localtime64_r) << c.name;
    EXPECT_EQ(chosen.lookup_failed, c.failed) << c.name;
  }
}

}  // namespace
}  // namespace ondrel::internal
