#include "base/log_rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/test/task_environment.h"

namespace base {
namespace {

TEST(LogRateLimiterTest, OneLinePerIntervalCountingTheRest) {
  // Each step: a number of ms that pass, or "?" for a line that asks to be
  // logged. The result lists, per line let through, how many were held
  // back before it.
  const struct {
    const char* name;
    size_t burst;
    std::vector<std::string> steps;
    std::vector<size_t> logged_with_held_back;
  } cases[] = {
      {"first line always", 1, {"?"}, {0}},
      {"burst", 1, {"?", "?", "?", "?"}, {0}},
      {"burst, then the interval", 1, {"?", "?", "?", "10000", "?"}, {0, 2}},
      {"just short of the interval", 1, {"?", "9999", "?", "1", "?"}, {0, 1}},
      {"quiet lines", 1, {"?", "10000", "?", "20000", "?"}, {0, 0, 0}},
      {"three to an interval", 3, {"?", "?", "?", "?", "?"}, {0, 0, 0}},
      {"three to an interval, the rest counted next", 3,
       {"?", "?", "?", "?", "?", "10000", "?"}, {0, 0, 0, 2}},
      {"three to an interval, counted from its first line", 3,
       {"?", "6000", "?", "?", "4000", "?", "?"}, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TaskEnvironment env{test::TaskEnvironment::TimeSource::MOCK_TIME};
    LogRateLimiter limiter(TimeDelta::FromSeconds(10), c.burst);
    std::vector<size_t> logged;
    for (const std::string& step : c.steps) {
      if (step == "?") {
        size_t held_back = 99;
        if (limiter.ShouldLog(&held_back)) logged.push_back(held_back);
      } else {
        env.AdvanceClock(TimeDelta::FromMilliseconds(std::stoi(step)));
      }
    }
    EXPECT_EQ(logged, c.logged_with_held_back);
  }
}

// One limiter spaces the lines of threads that log at once: one line gets
// through and every other call is counted once.
TEST(LogRateLimiterTest, SharedByThreads) {
  test::TaskEnvironment env{test::TaskEnvironment::TimeSource::MOCK_TIME};
  LogRateLimiter limiter(TimeDelta::FromSeconds(10));
  constexpr int kThreads = 4;
  constexpr int kCalls = 2000;
  std::atomic<int> let_through{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        size_t held_back;
        if (limiter.ShouldLog(&held_back))
          ++let_through;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(let_through, 1);
  env.AdvanceClock(TimeDelta::FromSeconds(10));
  size_t held_back = 0;
  ASSERT_TRUE(limiter.ShouldLog(&held_back));
  EXPECT_EQ(held_back, static_cast<size_t>(kThreads * kCalls - 1));
}

TEST(LogRateLimiterTest, HeldBackText) {
  EXPECT_EQ(LogRateLimiter::HeldBack(0), "");
  EXPECT_EQ(LogRateLimiter::HeldBack(3), " (3 more since the last line)");
}

}  // namespace
}  // namespace base
