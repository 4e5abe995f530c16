/*
 * Checks the log throttles call by call, across threads and under mock time, plus the masking of
 * personal data. The time tests first move mock time to a whole millisecond, because the clock
 * under test drops fractions and steps of a few microseconds would otherwise cross a boundary at
 * an unknown point.
 */
#include "device/clock_source/log_util.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/test/task_environment.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

// The 1-based calls among the first |calls| on which |should_log| says yes.
template <typename ShouldLog>
std::vector<int> LoggedCalls(int calls, ShouldLog should_log) {
  // New for each run, so the calls count from the first one.
  std::atomic<int> counter{0};
  std::vector<int> logged;
  for (int call = 1; call <= calls; ++call) {
    if (should_log(&counter)) logged.push_back(call);
  }
  return logged;
}

TEST(LogUtilTest, EveryNLogsTheFirstOfEachRunOfN) {
  struct Case {
    int n;
    std::vector<int> logged;
  } cases[] = {
      {10, {1, 11, 21}},
      {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
           20, 21, 22, 23, 24, 25}},
      {0, {}},
  };
  for (const Case& c : cases) {
    // With n = 10, calls 1, 11 and 21 see the old counts 0, 10 and 20.
    EXPECT_EQ(LoggedCalls(25, [&](std::atomic<int>* counter) {
                return ShouldLogEveryN(counter, c.n);
              }),
              c.logged)
        << "n=" << c.n;
  }
}

TEST(LogUtilTest, EveryNWithZeroLeavesTheCounterAlone) {
  std::atomic<int> counter{0};
  EXPECT_FALSE(ShouldLogEveryN(&counter, 0));
  EXPECT_EQ(counter.load(), 0);
}

TEST(LogUtilTest, FirstNLogsOnlyTheFirstNAndStopsCounting) {
  std::atomic<int> counter{0};
  std::vector<int> logged;
  for (int call = 1; call <= 30; ++call) {
    if (ShouldLogFirstN(&counter, 10)) logged.push_back(call);
  }
  EXPECT_EQ(logged, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // After 30 calls the count is still 10, as refused calls do not increment it.
  EXPECT_EQ(counter.load(), 10);

  std::atomic<int> never{0};
  EXPECT_FALSE(ShouldLogFirstN(&never, 0));
  EXPECT_EQ(never.load(), 0);
}

// Call sites on several threads share one counter: exactly one call in
// every n is let through.
TEST(LogUtilTest, EveryNCounterIsSharedAcrossThreads) {
  std::atomic<int> counter{0};
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2500; ++i) {
        if (ShouldLogEveryN(&counter, 10)) logged.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The 4 * 2500 calls draw the old counts 0 to 9999 once each, and 1000 of these are multiples of
  // 10.
  EXPECT_EQ(logged.load(), 1000);
}

// Mock time starts at the real clock's value; tests that count
// milliseconds start on a whole one.
void AdvanceToWholeMillisecond(base::test::TaskEnvironment& env) {
  const int64_t us = env.NowTicks().ToInternalValue();
  // The outer remainder turns a full 1000 into 0: a time 250 us past a millisecond advances by
  // 750, a whole one not at all.
  env.AdvanceClock(base::Microseconds((1000 - us % 1000) % 1000));
}

TEST(LogUtilTest, EveryNSecondsFollowsTheMonotonicClock) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  AdvanceToWholeMillisecond(env);
  int64_t next_ms = 0;
  EXPECT_EQ(InitLogEveryNSeconds(&next_ms), SteadyClockNowMs());

  // Now equals the stored time, and equal is not later. Another 999 us still read as the same
  // millisecond; the 1 us after that tips it over.
  EXPECT_FALSE(ShouldLogEveryNSeconds(&next_ms, 1));
  env.AdvanceClock(base::Microseconds(999));
  EXPECT_FALSE(ShouldLogEveryNSeconds(&next_ms, 1));
  env.AdvanceClock(base::Microseconds(1));
  EXPECT_TRUE(ShouldLogEveryNSeconds(&next_ms, 1));
  // Then quiet until more than a second has passed.
  env.AdvanceClock(base::Seconds(1));
  // Exactly 1000 ms after the last pass is still refused; 1001 ms is let through.
  EXPECT_FALSE(ShouldLogEveryNSeconds(&next_ms, 1));
  env.AdvanceClock(base::Milliseconds(1));
  EXPECT_TRUE(ShouldLogEveryNSeconds(&next_ms, 1));
  // Fractions of a second count too.
  env.AdvanceClock(base::Milliseconds(1001));
  // The 0.25 sets the wait that follows this call; the wait that has just ended was set by the
  // call before, with 1 second.
  EXPECT_TRUE(ShouldLogEveryNSeconds(&next_ms, 0.25));
  env.AdvanceClock(base::Milliseconds(250));
  EXPECT_FALSE(ShouldLogEveryNSeconds(&next_ms, 0.25));
  env.AdvanceClock(base::Milliseconds(1));
  EXPECT_TRUE(ShouldLogEveryNSeconds(&next_ms, 0.25));
}

TEST(LogUtilTest, SteadyClockIsWholeMilliseconds) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  AdvanceToWholeMillisecond(env);
  const int64_t start = SteadyClockNowMs();
  env.AdvanceClock(base::Microseconds(1999));
  // The 1999 us hold one whole millisecond; rounding would give 2.
  EXPECT_EQ(SteadyClockNowMs() - start, 1);
}

TEST(LogUtilTest, PersonalDataStaysOutOfLogs) {
  EXPECT_FALSE(IsPiiLoggingEnabled());
  EXPECT_EQ(PiiForLog("00:11:22:33:44:55"), "[REDACTED]");
}

}  // namespace
}  // namespace ondrel
