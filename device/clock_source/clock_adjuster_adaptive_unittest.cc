#include "device/clock_source/clock_adjuster_adaptive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "device/clock_source/long_baseline.h"
#include "device/clock_source/test/fake_clock_source.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kPpmOfUnitRatio = 0.03f;  // RatioToPpm(1 + 3e-8).

TEST(ClockAdjusterConversionsTest, PpmAndRatio) {
  EXPECT_EQ(PpmToRatio(100), static_cast<double>(100.0f / 1e6f) + 1);
  EXPECT_EQ(PpmToRatio(0), 1.0);
  EXPECT_EQ(RatioToPpm(1.0), 0.0f);
  EXPECT_NEAR(RatioToPpm(1 + 3e-8), 0.03f, 1e-6);
  EXPECT_NEAR(RatioToPpm(1000.0 / 999), 1001.001f, 1e-3);
}

TEST(ClockAdjusterConversionsTest, GapIsTenExpectedIntervalsAway) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  ClockAdjusterAdaptive::ResetLogCountersForTesting();
  base::test::ScopedLogCapture log;
  struct Case {
    int64_t interval_us;
    int64_t expected_us;
    bool gap;
  } cases[] = {
      {1000, 1000, false},  {10999, 1000, false}, {11000, 1000, true},
      {-8999, 1000, false}, {-9000, 1000, true},  {23000, 1000, true},
      {0, 0, true},         {1, 0, true},
      {std::numeric_limits<int64_t>::max(), 1000, true},
      {std::numeric_limits<int64_t>::min(), 1000, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LargeTimestampGapDetected(base::Microseconds(c.interval_us),
                                        base::Microseconds(c.expected_us),
                                        base::Microseconds(5000),
                                        base::Microseconds(6000), 3),
              c.gap)
        << c.interval_us << " vs " << c.expected_us;
  }
  // Seven gaps, of which the first is logged: the line comes at most once
  // per 10 seconds for the whole process, and counts the others.
  EXPECT_THAT(log.messages(),
              ElementsAre("LargeTimestampGapDetected: time between ref "
                          "tstamps: 11000 us. ref tstamp=6000, last_ref "
                          "tstamp=5000, index=3"));
  for (int i = 0; i < (1 << 20); ++i) {
    LargeTimestampGapDetected(base::Microseconds(20000),
                              base::Microseconds(1000), base::TimeDelta(),
                              base::Microseconds(20000), i);
  }
  EXPECT_EQ(log.messages().size(), 1u);
  env.AdvanceClock(ClockAdjusterAdaptive::kLogInterval);
  LargeTimestampGapDetected(base::Microseconds(20000),
                            base::Microseconds(1000), base::TimeDelta(),
                            base::Microseconds(20000), 7);
  EXPECT_THAT(log.messages(),
              testing::Contains(testing::EndsWith(
                  "index=7 (1048582 more since the last line)")));
}

TEST(CreateClockAdjusterTest, NeedsBothClocks) {
  FakeClockSource reference(base::Microseconds(1000));
  FakeAdjustableClockSource adjusting(base::Microseconds(1000));
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(CreateClockAdjuster(nullptr, &adjusting));
  EXPECT_FALSE(CreateClockAdjuster(&reference, nullptr));
  EXPECT_EQ(log.CountContaining(
                "Null reference clock or output clock. Returning nullptr."),
            2u);

  auto adjuster = CreateClockAdjuster(&reference, &adjusting);
  ASSERT_TRUE(adjuster);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Create adaptive PLL adjuster with "
                           "frequency_min=3.33333e-05 frequency_max=0.001"));
  EXPECT_TRUE(reference.HasObserver(adjuster.get()));
  EXPECT_FALSE(adjusting.HasObserver(adjuster.get()));
  adjuster.reset();
  EXPECT_FALSE(reference.has_observers());
}

// A reference clock, an adjustable clock and an adjuster on them, for a
// row of a table that needs a loop of its own.
struct Loop {
  static constexpr base::TimeDelta kTick = base::Microseconds(1000);
  FakeClockSource reference{kTick};
  FakeAdjustableClockSource adjusting{kTick};
  ClockAdjusterAdaptive adjuster{&reference, &adjusting,
                                 ClockAdjusterAdaptive::kFrequencyMin,
                                 ClockAdjusterAdaptive::kFrequencyMax};
};

class ClockAdjusterAdaptiveTest : public testing::Test {
 protected:
  static constexpr int64_t kTickUs = 1000;

  void SetUp() override {
    ClockAdjusterAdaptive::ResetLogCountersForTesting();
    adjuster_ = std::make_unique<ClockAdjusterAdaptive>(
        &reference_, &adjusting_, ClockAdjusterAdaptive::kFrequencyMin,
        ClockAdjusterAdaptive::kFrequencyMax);
  }
  void TearDown() override { adjuster_.reset(); }

  // The next batch of |count| ticks |interval_us| apart.
  void Batch(int64_t interval_us = kTickUs, int count = 1000) {
    std::vector<int64_t> timestamps;
    for (int i = 0; i < count; ++i) {
      next_us_ += interval_us;
      timestamps.push_back(next_us_);
    }
    reference_.Deliver(timestamps);
  }
  std::string State() const {
    return ClockAdjusterAdaptive::StateName(adjuster_->state());
  }
  float LastPpm() const { return adjusting_.adjustments.back(); }

  FakeClockSource reference_{base::Microseconds(kTickUs)};
  FakeAdjustableClockSource adjusting_{base::Microseconds(kTickUs)};
  std::unique_ptr<ClockAdjusterAdaptive> adjuster_;
  int64_t next_us_ = 1000000;
};

// Exact intervals from a trim of 0 ppm keep both filters at their fixed
// point: the ratio is 1 + 3e-8 at every step.
TEST_F(ClockAdjusterAdaptiveTest, ExactTicksKeepTheFiltersAtRest) {
  Batch();
  EXPECT_EQ(adjuster_->adj_factor(), 1 + 3e-8);
  EXPECT_EQ(State(), "STATE_CLOCK_SYNC");
  Batch();
  EXPECT_EQ(adjuster_->adj_factor(), 1 + 3e-8);
  EXPECT_EQ(State(), "STATE_STEADY");
  EXPECT_THAT(adjusting_.adjustments,
              ElementsAre(kPpmOfUnitRatio, kPpmOfUnitRatio));
}

TEST_F(ClockAdjusterAdaptiveTest, FirstTickGetsASyntheticPredecessor) {
  base::test::ScopedLogCapture log;
  reference_.Deliver({5000, 6000, 29000});
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Setting last_ref_tstamp_ to 0.004 s"));
  // 4000 -> 5000 -> 6000 are filtered; 6000 -> 29000 is a gap.
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "LargeTimestampGapDetected: time between ref "
                           "tstamps: 23000 us. ref tstamp=29000, last_ref "
                           "tstamp=6000, index=2"));
  EXPECT_EQ(State(), "STATE_CLOCK_SYNC");
  EXPECT_EQ(adjuster_->adj_factor(), 1 + 3e-8);
  // The next batch goes on from the last tick seen.
  reference_.Deliver({30000, 31000});
  EXPECT_EQ(log.CountContaining("LargeTimestampGapDetected"), 1u);
  EXPECT_EQ(log.CountContaining("Setting last_ref_tstamp_"), 1u);
}

// A tick of 0 is no tick: the next live tick, wherever it falls in its
// batch, starts from a made-up predecessor again. The line saying so comes
// once per change from zeros to live ticks, from the live tick, never for
// zeros. Batches come 10 seconds apart here, so no line is held back.
TEST_F(ClockAdjusterAdaptiveTest, SeedIsLoggedWhenLiveTicksStart) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  const struct {
    const char* name;
    std::vector<std::vector<int64_t>> batches;
    std::vector<std::string> lines;
  } cases[] = {
      {"an all-zero file", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {}},
      {"a reference that starts at 0",
       {{0, 1000, 2000}, {3000, 4000}},
       {"Setting last_ref_tstamp_ to 0 s"}},
      {"zeros, then live ticks",
       {{0, 0, 0}, {0, 0}, {5000, 6000}, {7000}},
       {"Setting last_ref_tstamp_ to 0.004 s"}},
      {"live ticks, zeros, live ticks again",
       {{5000, 6000}, {0, 0}, {0}, {9000, 10000}},
       {"Setting last_ref_tstamp_ to 0.004 s",
        "Setting last_ref_tstamp_ to 0.008 s"}},
      {"batches ending in zeros",
       {{5000, 6000, 0}, {9000, 10000, 0}, {13000, 0}, {16000, 17000}},
       {"Setting last_ref_tstamp_ to 0.004 s",
        "Setting last_ref_tstamp_ to 0.008 s",
        "Setting last_ref_tstamp_ to 0.012 s",
        "Setting last_ref_tstamp_ to 0.015 s"}},
      {"live ticks after zeros in the middle of batches",
       {{0, 0, 0, 5000, 6000}, {7000, 0, 0, 10000, 11000}},
       {"Setting last_ref_tstamp_ to 0.004 s",
        "Setting last_ref_tstamp_ to 0.009 s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    base::test::ScopedLogCapture log;
    for (const std::vector<int64_t>& batch : c.batches) {
      loop.reference.Deliver(batch);
      env.AdvanceClock(ClockAdjusterAdaptive::kLogInterval);
    }
    std::vector<std::string> lines;
    for (const std::string& message : log.messages()) {
      if (message.starts_with("Setting last_ref_tstamp_"))
        lines.push_back(message);
    }
    EXPECT_EQ(lines, c.lines);
    // Every start was one interval after its made-up predecessor.
    EXPECT_EQ(loop.adjuster.adj_factor(), 1 + 3e-8);
  }
}

// A reference that alternates zeros and live ticks can start afresh at
// every other tick; the lines saying so come once per 10 seconds, counting
// the rest.
TEST_F(ClockAdjusterAdaptiveTest, SeedLinesAreSpacedInTime) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log;
  reference_.Deliver({5000, 0, 9000, 0, 13000, 0, 17000});
  env.AdvanceClock(ClockAdjusterAdaptive::kLogInterval);
  reference_.Deliver({0, 21000});
  EXPECT_THAT(log.messages(),
              testing::Contains(testing::StartsWith("Setting")).Times(2));
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Setting last_ref_tstamp_ to 0.02 s (3 more since "
                           "the last line)"));
}

// A reference can provoke a gap or a new lattice at every other tick; one
// line of each kind per 10 seconds tells it.
TEST_F(ClockAdjusterAdaptiveTest, GapAndLatticeLinesAreSpacedInTime) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log;
  // Every other tick a second late: each a gap after its anchor.
  std::vector<int64_t> gaps = {1000, 2000};
  for (int64_t t = 3000; t < 1000000; t += 1000) {
    gaps.push_back(t + 1000000);
    gaps.push_back(t);
  }
  reference_.Deliver(gaps);
  EXPECT_EQ(log.CountContaining("LargeTimestampGapDetected"), 1u);
  // The phase steps by 300 us every 50 ticks: a new lattice each time.
  std::vector<int64_t> steps;
  for (int64_t k = 0; k < 100000; ++k)
    steps.push_back(3000000 + k * 1000 + (k / 50) * 300);
  reference_.Deliver(steps);
  EXPECT_EQ(log.CountContaining("Reference ticks left their lattice"), 1u);
  env.AdvanceClock(ClockAdjusterAdaptive::kLogInterval);
  // A tick far back: the next gap, telling of the ones held back.
  reference_.Deliver({3000000 + 100000 * 1000 + 300000});
  EXPECT_EQ(log.CountContaining("(997 more since the last line)"), 1u);
  EXPECT_EQ(log.CountContaining("LargeTimestampGapDetected"), 2u);
}

// The filters start at the interval the reference shows through the
// current trim, 1000 us * (1 + 1000 ppm): ticks that far apart leave them
// (nearly) at rest from the first batch on.
TEST_F(ClockAdjusterAdaptiveTest, StartsFromTheClocksCurrentTrim) {
  FakeAdjustableClockSource trimmed(base::Microseconds(kTickUs));
  trimmed.ppm = 1000;
  ClockAdjusterAdaptive adjuster(&reference_, &trimmed,
                                 ClockAdjusterAdaptive::kFrequencyMin,
                                 ClockAdjusterAdaptive::kFrequencyMax);
  reference_.RemoveObserver(adjuster_.get());
  Batch(1001);
  EXPECT_NEAR(adjuster.adj_factor(), 1000.0 / 1001 + 3e-8, 1e-7);
  reference_.AddObserver(adjuster_.get());
}

TEST_F(ClockAdjusterAdaptiveTest, DelayOutsideTheBandStartsARecovery) {
  struct Case {
    double delay_us;
    bool recovery;
    const char* state;
    double step;  // Added to the ratio.
  } cases[] = {
      {9000, true, "STATE_BUFFER_LOW", -4e-5},
      {9000, false, "STATE_STEADY", 0},
      {10000, true, "STATE_STEADY", 0},  // The band's bounds are inside.
      {12000, true, "STATE_STEADY", 0},
      {12001, true, "STATE_BUFFER_HIGH", 4e-5},
      {13000, false, "STATE_STEADY", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay_us);
    Loop loop;
    auto& [reference, adjusting, adjuster] = loop;
    reference.Deliver({1000, 2000, 3000});
    // The delay counts from the next batch on.
    adjuster.OnAudioBufferDelayComputed(c.delay_us);
    adjuster.SetBufferLevelRecovery(c.recovery);
    EXPECT_EQ(adjuster.state(), ClockAdjusterAdaptive::STATE_CLOCK_SYNC);
    reference.Deliver({4000, 5000, 6000});
    EXPECT_STREQ(ClockAdjusterAdaptive::StateName(adjuster.state()), c.state);
    EXPECT_EQ(adjuster.adj_factor(), 1 + 3e-8 + c.step);
  }
}

// Stuck at 13000 us: the entry step and 40 more stay in recovery, each
// 40 ppm up; the 42nd step adds once more and gives up; the 43rd
// recomputes the ratio and starts again.
TEST_F(ClockAdjusterAdaptiveTest, RecoveryGivesUpAfterFortyOneFurtherSteps) {
  Batch();
  adjuster_->OnAudioBufferDelayComputed(13000);
  adjuster_->SetBufferLevelRecovery(true);
  base::test::ScopedLogCapture log;
  for (int step = 1; step <= 41; ++step) {
    Batch();
    ASSERT_EQ(State(), "STATE_BUFFER_HIGH") << step;
    ASSERT_NEAR(adjuster_->adj_factor(), 1 + 3e-8 + step * 4e-5, 1e-12);
  }
  EXPECT_EQ(log.CountContaining("Too long"), 0u);
  Batch();
  EXPECT_EQ(State(), "STATE_CLOCK_SYNC");
  EXPECT_NEAR(adjuster_->adj_factor(), 1 + 3e-8 + 42 * 4e-5, 1e-12);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Too long in the buffer high recovery state!"));
  Batch();
  EXPECT_EQ(State(), "STATE_BUFFER_HIGH");
  EXPECT_EQ(adjuster_->adj_factor(), 1 + 3e-8 + 4e-5);
}

TEST_F(ClockAdjusterAdaptiveTest, LowRecoveryGivesUpToo) {
  Batch();
  adjuster_->OnAudioBufferDelayComputed(9000);
  adjuster_->SetBufferLevelRecovery(true);
  base::test::ScopedLogCapture log;
  for (int step = 1; step <= 42; ++step) Batch();
  EXPECT_EQ(State(), "STATE_CLOCK_SYNC");
  EXPECT_NEAR(adjuster_->adj_factor(), 1 + 3e-8 - 42 * 4e-5, 1e-12);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Too long in the buffer low recovery state!"));
}

TEST_F(ClockAdjusterAdaptiveTest, RecoveryEndsWithTheUnchangedOutputOnce) {
  Batch();
  adjuster_->SetBufferLevelRecovery(true);
  adjuster_->OnAudioBufferDelayComputed(9000);
  Batch();
  Batch();
  const double recovering = adjuster_->adj_factor();
  EXPECT_NEAR(recovering, 1 + 3e-8 - 8e-5, 1e-12);

  // Straight across the band: one step up, now in the high state.
  adjuster_->OnAudioBufferDelayComputed(13000);
  Batch();
  EXPECT_EQ(State(), "STATE_BUFFER_HIGH");
  EXPECT_NEAR(adjuster_->adj_factor(), recovering + 4e-5, 1e-12);

  // Switched off: back to clock sync, sending the same output once more,
  // then the ratio is recomputed.
  adjuster_->SetBufferLevelRecovery(false);
  Batch();
  EXPECT_EQ(State(), "STATE_CLOCK_SYNC");
  EXPECT_NEAR(adjuster_->adj_factor(), recovering + 4e-5, 1e-12);
  Batch();
  EXPECT_EQ(adjuster_->adj_factor(), 1 + 3e-8);
}

// A gap in the middle of a recovery forces a clock-sync step: the ratio is
// recomputed, and the recovery starts over from it.
TEST_F(ClockAdjusterAdaptiveTest, GapRestartsARecovery) {
  Batch();
  adjuster_->SetBufferLevelRecovery(true);
  adjuster_->OnAudioBufferDelayComputed(9000);
  for (int i = 0; i < 5; ++i) Batch();
  next_us_ += 500000;
  Batch();
  EXPECT_EQ(State(), "STATE_BUFFER_LOW");
  EXPECT_EQ(adjuster_->adj_factor(), 1 + 3e-8 - 4e-5);
}

// Ticks that do not come after the tick before them (a timestamp file
// still zero-filled, a driver padding a batch with its last tick, a tick
// a little out of order) measure nothing: the step recomputes the ratio,
// and each such batch is one log line. Zeros and padding leave the ratio
// as the real ticks alone give it; a tick a little back keeps the interval
// before it for the next batch, which will show whether it was in place.
TEST_F(ClockAdjusterAdaptiveTest, TicksThatDoNotAdvanceAreSkipped) {
  const struct {
    const char* name;
    int real;   // Ticks 999 us apart...
    int added;  // ...then this many ticks...
    bool zero;  // ...reading 0, or the last real tick minus |back_us|.
    int64_t back_us;
    int skipped;  // Logged as not advancing (zeros are no ticks).
    bool as_real_ticks_alone;
  } cases[] = {
      {"zero-filled after the last tick", 600, 400, true, 0, 400, true},
      {"padded with the last tick", 600, 400, false, 0, 400, true},
      {"one tick slightly back", 999, 1, false, 500, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClockAdjusterAdaptive::ResetLogCountersForTesting();
    FakeClockSource reference(base::Microseconds(kTickUs));
    FakeAdjustableClockSource stalled_clock(base::Microseconds(kTickUs));
    FakeAdjustableClockSource clean_clock(base::Microseconds(kTickUs));
    ClockAdjusterAdaptive stalled(&reference, &stalled_clock,
                                  ClockAdjusterAdaptive::kFrequencyMin,
                                  ClockAdjusterAdaptive::kFrequencyMax);
    reference.RemoveObserver(&stalled);
    ClockAdjusterAdaptive clean(&reference, &clean_clock,
                                ClockAdjusterAdaptive::kFrequencyMin,
                                ClockAdjusterAdaptive::kFrequencyMax);
    std::vector<int64_t> ticks;
    for (int i = 1; i <= c.real; ++i) ticks.push_back(1000000 + i * 999);
    reference.Deliver(ticks);
    const int64_t last = ticks.back();
    for (int i = 0; i < c.added; ++i)
      ticks.push_back(c.zero ? 0 : last - c.back_us);
    base::test::ScopedLogCapture log;
    stalled.OnReferenceTimestamps(ticks);
    EXPECT_EQ(stalled.state(), ClockAdjusterAdaptive::STATE_CLOCK_SYNC);
    EXPECT_TRUE(std::isfinite(stalled_clock.adjustments.back()));
    if (c.as_real_ticks_alone) {
      EXPECT_EQ(stalled.adj_factor(), clean.adj_factor());
      EXPECT_EQ(stalled_clock.adjustments, clean_clock.adjustments);
    }
    EXPECT_EQ(log.CountContaining("Reference timestamps did not advance: " +
                                  std::to_string(c.skipped) + " of " +
                                  std::to_string(ticks.size()) + " skipped"),
              1u);
  }
}

// An exact reference with ticks out of place: whatever the pattern and
// wherever it falls in its batch, the filters see only exact periods and
// stay at rest.
TEST_F(ClockAdjusterAdaptiveTest, TicksOutOfPlaceLeaveTheFiltersAtRest) {
  // Tick n of an exact stream, and ticks |first| to |last| of it.
  const auto tick = [](int n) { return int64_t{1000000} + n * kTickUs; };
  const auto ticks = [&](int first, int last, std::vector<int64_t> then = {}) {
    std::vector<int64_t> result;
    for (int n = first; n <= last; ++n) result.push_back(tick(n));
    result.insert(result.end(), then.begin(), then.end());
    return result;
  };
  const auto cat = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    std::vector<std::vector<int64_t>> batches;
  } cases[] = {
      {"one repeated tick", {cat(ticks(1, 500, {tick(500)}), ticks(502, 999))}},
      {"a tick repeated twice",
       {cat(ticks(1, 500, {tick(500), tick(500)}), ticks(503, 999))}},
      {"a repeat ending the batch",
       {ticks(1, 500, {tick(500)}), ticks(502, 999)}},
      {"a tick a little back",
       {cat(ticks(1, 500, {tick(500) - 500}), ticks(501, 999))}},
      {"every second tick repeated",
       {ticks(1, 1), {tick(3), tick(3), tick(5), tick(5), tick(7), tick(7)},
        ticks(8, 20)}},
      {"one missed tick", {cat(ticks(1, 500), ticks(502, 999))}},
      {"a missed tick between batches", {ticks(1, 500), ticks(502, 999)}},
      // Late by a period and a microsecond, three and nine periods: the
      // next tick on time goes back.
      {"a tick late by 1001 us",
       {cat(ticks(1, 499, {tick(500) + 1001}), ticks(501, 999))}},
      {"a tick late by 3000 us",
       {cat(ticks(1, 499, {tick(500) + 3000}), ticks(501, 999))}},
      {"a tick late by 9000 us",
       {cat(ticks(1, 499, {tick(500) + 9000}), ticks(501, 999))}},
      {"a late tick ending the batch",
       {ticks(1, 499, {tick(500) + 3000}), ticks(501, 999)}},
      {"a tick late by 600 us",
       {cat(ticks(1, 499, {tick(500) + 600}), ticks(501, 999))}},
      {"a tick early by 600 us",
       {cat(ticks(1, 499, {tick(500) - 600}), ticks(501, 999))}},
      {"a tick early by 2500 us",
       {cat(ticks(1, 499, {tick(500) - 2500}), ticks(501, 999))}},
      {"ticks late by more and more",
       {cat(ticks(1, 496, {tick(497) + 150, tick(498) + 300, tick(499) + 450}),
            ticks(500, 999))}},
      {"late ticks ending a batch",
       {ticks(1, 497, {tick(498) + 250, tick(499) + 500}), ticks(500, 999)}},
      {"a tick late by exactly three periods",
       {cat(ticks(1, 499, {tick(500) + 3000}), ticks(501, 999))}},
      {"the first tick late by 250 us",
       {cat({tick(1) + 250}, ticks(2, 999))}},
      {"a step of the phase by 300 us",
       {ticks(1, 499),
        [&] {
          std::vector<int64_t> later = ticks(500, 999);
          for (int64_t& t : later) t += 300;
          return later;
        }()}},
      {"the largest and the smallest tick",
       {cat(ticks(1, 400, {std::numeric_limits<int64_t>::max()}),
            cat(ticks(402, 600, {std::numeric_limits<int64_t>::min()}),
                ticks(602, 999)))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    auto& [reference, adjusting, adjuster] = loop;
    for (const std::vector<int64_t>& batch : c.batches)
      reference.Deliver(batch);
    EXPECT_EQ(adjuster.adj_factor(), 1 + 3e-8);
  }
}

// A reference at a true rate (|offset_ppm| off its nominal period) with
// ticks out of place at random, one every 10 to 30 ticks: stamped late by
// up to 9 periods or early by up to 2, frozen at the tick before, never
// delivered, delivered twice, or runs of 2 to 12 repeats or of alternating
// repeats; with |more|, also ticks late or early by more and more, the
// last ticks of a batch so, steps of the phase beyond the tolerance, ticks
// late by whole periods and the largest and smallest 64-bit ticks. Every
// pattern keeps the true mean rate.
std::vector<int64_t> TicksOutOfPlace(uint64_t seed, int64_t period_us,
                                     double offset_ppm, size_t count,
                                     size_t batch_size, bool more = true) {
  std::mt19937_64 rng(seed);
  const auto uniform = [&](int64_t low, int64_t high) {
    return low + static_cast<int64_t>(rng() % (high - low + 1));
  };
  const auto sign = [&] { return uniform(0, 1) ? 1 : -1; };
  const double true_period = period_us / (1 + offset_ppm / 1e6);
  int64_t n = 0;
  int64_t shift = 0;  // Of the phase, from its steps.
  const auto next_tick = [&] {
    return int64_t{1000000} + static_cast<int64_t>(n++ * true_period) + shift;
  };
  std::vector<int64_t> ticks;
  size_t next_event = uniform(10, 30);
  while (ticks.size() < count) {
    int64_t tick = next_tick();
    if (ticks.size() >= next_event) {
      next_event = ticks.size() + uniform(10, 30);
      switch (uniform(0, more ? 11 : 6)) {
        case 0:  // Late.
          tick += uniform(1, 9 * period_us);
          break;
        case 1:  // Early.
          tick -= uniform(1, 2 * period_us);
          break;
        case 2:  // Frozen at the tick before.
          tick = ticks.back();
          break;
        case 3:  // Never delivered.
          continue;
        case 4:  // Delivered twice.
          ticks.push_back(tick);
          break;
        case 5:  // A run of repeats standing for missed ticks.
          for (int64_t run = uniform(2, 12); run > 0; --run) {
            ticks.push_back(ticks.back());  // In place of |tick|.
            tick = next_tick();
          }
          break;
        case 6:  // Every second tick repeating the one before.
          for (int64_t run = uniform(1, 6); run > 0; --run) {
            ticks.push_back(ticks.back());  // In place of |tick|.
            ticks.push_back(next_tick());
            tick = next_tick();
          }
          break;
        case 7: {  // Late (or early) by more and more, then on time.
          const int64_t step = sign() * uniform(period_us / 50, period_us / 2);
          for (int64_t j = 1, run = uniform(1, 7); j <= run; ++j) {
            ticks.push_back(tick + j * step);
            tick = next_tick();
          }
          break;
        }
        case 8: {  // So for the last ticks of a batch.
          const int64_t step = sign() * uniform(period_us / 50, period_us / 2);
          const size_t run = uniform(1, 3);
          while ((ticks.size() + run) % batch_size != 0) {
            ticks.push_back(tick);
            tick = next_tick();
          }
          for (size_t j = 1; j <= run; ++j) {
            ticks.push_back(tick + j * step);
            tick = next_tick();
          }
          break;
        }
        case 9:  // A step of the phase, beyond the tolerance (E / 16).
          shift += sign() * uniform(period_us / 16 + 1, period_us / 2);
          tick = next_tick();
          break;
        case 10:  // Late by whole periods.
          tick += uniform(1, 10) * period_us;
          break;
        case 11:  // The largest or smallest 64-bit tick.
          tick = sign() > 0 ? std::numeric_limits<int64_t>::max()
                            : std::numeric_limits<int64_t>::min();
          break;
      }
    }
    ticks.push_back(tick);
  }
  ticks.resize(count);
  return ticks;
}

// The trims an adjuster hands out for |ticks|, in batches of |batch_size|.
std::vector<float> TrimsFor(const std::vector<int64_t>& ticks,
                            int64_t period_us, size_t batch_size) {
  FakeClockSource reference(base::Microseconds(period_us));
  FakeAdjustableClockSource adjusting(base::Microseconds(period_us));
  ClockAdjusterAdaptive adjuster(&reference, &adjusting,
                                 ClockAdjusterAdaptive::kFrequencyMin,
                                 ClockAdjusterAdaptive::kFrequencyMax);
  for (size_t first = 0; first < ticks.size(); first += batch_size) {
    reference.Deliver(std::vector<int64_t>(
        ticks.begin() + first,
        ticks.begin() + std::min(ticks.size(), first + batch_size)));
  }
  return adjusting.adjustments;
}

// 1 ms ticks a second at a time, and 10 ms ticks a second at a time.
struct Reference {
  int64_t period_us;
  size_t batch_size;
  size_t batches;
};
constexpr Reference kReferences[] = {{1000, 1000, 30}, {10000, 100, 60}};

// With an exact mean rate, the trim stays far from anything audible (2930
// ppm) whatever ticks are out of place: under 300 ppm.
TEST(ClockAdjusterPatternTest, TicksOutOfPlaceKeepTheTrimNearZero) {
  base::test::ScopedLogCapture quiet;
  for (const Reference& reference : kReferences) {
    for (uint64_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(testing::Message() << reference.period_us << " us, seed "
                                      << seed);
      const std::vector<float> trims = TrimsFor(
          TicksOutOfPlace(seed, reference.period_us, 0,
                          reference.batch_size * reference.batches,
                          reference.batch_size),
          reference.period_us, reference.batch_size);
      float worst = 0;
      for (float ppm : trims) worst = std::max(worst, std::fabs(ppm));
      EXPECT_LT(worst, 300);
    }
  }
}

// A true offset is followed through the same patterns: within a tenth at
// the end.
TEST(ClockAdjusterPatternTest, TrueOffsetsAreFollowedThroughTicksOutOfPlace) {
  base::test::ScopedLogCapture quiet;
  for (const Reference& reference : kReferences) {
    for (double offset_ppm : {200.0, -1000.0}) {
      SCOPED_TRACE(testing::Message() << reference.period_us << " us, "
                                      << offset_ppm << " ppm");
      const std::vector<float> trims = TrimsFor(
          TicksOutOfPlace(7, reference.period_us, offset_ppm,
                          reference.batch_size * reference.batches,
                          reference.batch_size),
          reference.period_us, reference.batch_size);
      EXPECT_NEAR(trims.back(), offset_ppm, std::fabs(offset_ppm) / 10);
    }
  }
}

// Through late, early, frozen, missed, doubled and repeated ticks alone,
// offsets up to the largest trim either way end within 0.1% (or half a
// ppm: a 1 ms reference in whole microseconds is still settling there).
TEST(ClockAdjusterPatternTest, OffsetsToTheLargestTrimAreFollowedClosely) {
  base::test::ScopedLogCapture quiet;
  for (const Reference& reference : kReferences) {
    for (double offset_ppm : {200.0, -200.0, -1000.0, 5000.0, -5000.0}) {
      SCOPED_TRACE(testing::Message() << reference.period_us << " us, "
                                      << offset_ppm << " ppm");
      const std::vector<float> trims = TrimsFor(
          TicksOutOfPlace(9, reference.period_us, offset_ppm,
                          reference.batch_size * reference.batches * 2,
                          reference.batch_size, /*more=*/false),
          reference.period_us, reference.batch_size);
      EXPECT_NEAR(trims.back(), offset_ppm,
                  std::max(std::fabs(offset_ppm) / 1000, 0.5));
    }
  }
}

// Ticks that drift off the exact lattice at a rate the lattice follows and
// jump back onto it every |teeth| ticks, each jump a phase move of less
// than half a period: the exact mean rate. The filters see only the drift;
// once the long baseline holds its 10,000 periods the trim stays under 300
// ppm (without it, 3000 to 5000 ppm).
TEST(ClockAdjusterPatternTest, DriftAndJumpBackKeepTheTrimNearZero) {
  base::test::ScopedLogCapture quiet;
  const struct {
    int64_t period_us;
    size_t batch_size;
    int64_t teeth;
    int64_t step_us;  // Of the drift, a tick.
  } cases[] = {
      {10000, 100, 90, -50},  // 0.5% short.
      {10000, 100, 40, -30},  // 0.3% short.
      {10000, 100, 160, -30},
      {1000, 1000, 40, 5},
      {10000, 100, 40, 52},
      {10000, 100, 90, 52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.period_us << " us, " << c.step_us
                                    << " us a tick for " << c.teeth);
    const size_t window =
        LongBaseline::kWindowPeriods / c.batch_size + 1;  // In batches.
    std::vector<int64_t> ticks;
    for (int64_t k = 0; k < static_cast<int64_t>(3 * window * c.batch_size);
         ++k) {
      ticks.push_back(1000000 + k * c.period_us + (k % c.teeth) * c.step_us);
    }
    const std::vector<float> trims =
        TrimsFor(ticks, c.period_us, c.batch_size);
    float worst = 0;
    for (size_t b = window; b < trims.size(); ++b)
      worst = std::max(worst, std::fabs(trims[b]));
    EXPECT_LT(worst, 300);
  }
}

// A reference 6000 ppm too slow or too fast (its lattice still holds: it
// drifts 60 us in 10 periods, within the tolerance of 62) asks for more
// than the largest trim: the clock is given at most that, also when a
// buffer recovery steps on from there.
TEST_F(ClockAdjusterAdaptiveTest, RatioStaysWithinTheLargestTrim) {
  const struct {
    int64_t interval_us;
    double delay_us;
    float ppm;
  } cases[] = {
      {1006, 9000, -AdjustableClockSource::kMaxAdjustmentPpm},
      {994, 13000, AdjustableClockSource::kMaxAdjustmentPpm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval_us);
    ClockAdjusterAdaptive::ResetLogCountersForTesting();
    Loop loop;
    auto& [reference, adjusting, adjuster] = loop;
    base::test::ScopedLogCapture log;
    int64_t next = 1000000;
    for (int batch = 0; batch < 20; ++batch) {
      if (batch == 5) {
        adjuster.OnAudioBufferDelayComputed(c.delay_us);
        adjuster.SetBufferLevelRecovery(true);
      }
      std::vector<int64_t> ticks;
      for (int i = 0; i < 1000; ++i) ticks.push_back(next += c.interval_us);
      reference.Deliver(ticks);
    }
    EXPECT_EQ(adjusting.adjustments.back(), c.ppm);
    for (float ppm : adjusting.adjustments) {
      EXPECT_LE(std::fabs(ppm), AdjustableClockSource::kMaxAdjustmentPpm);
    }
    EXPECT_NE(adjuster.state(), ClockAdjusterAdaptive::STATE_CLOCK_SYNC);
    EXPECT_GE(log.CountContaining("is beyond the largest trim; limited to"),
              1u);
  }
}

TEST_F(ClockAdjusterAdaptiveTest, StateLineEveryTenthStep) {
  base::test::ScopedLogCapture log;
  std::vector<int> logged;
  for (int step = 1; step <= 25; ++step) {
    const size_t before = log.CountContaining("ClockAdjusterAdaptive: state");
    Batch(kTickUs, 10);
    if (log.CountContaining("ClockAdjusterAdaptive: state") > before)
      logged.push_back(step);
  }
  EXPECT_THAT(logged, ElementsAre(1, 11, 21));
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "ClockAdjusterAdaptive: state: STATE_CLOCK_SYNC, "
                           "adj_factor: 1, delay_error: 0 (recovery: off)"));
}

// An expected interval of 0 makes every interval a gap and the ratio 0/0:
// the clock keeps the factor it had and never gets a value that is not a
// number.
TEST(ClockAdjusterZeroTickTest, KeepsTheFactor) {
  ClockAdjusterAdaptive::ResetLogCountersForTesting();
  FakeClockSource reference{base::TimeDelta()};
  FakeAdjustableClockSource adjusting{base::TimeDelta()};
  base::test::ScopedLogCapture log;
  ClockAdjusterAdaptive adjuster(&reference, &adjusting,
                                 ClockAdjusterAdaptive::kFrequencyMin,
                                 ClockAdjusterAdaptive::kFrequencyMax);
  adjuster.SetBufferLevelRecovery(true);
  adjuster.OnAudioBufferDelayComputed(9000);
  for (int i = 0; i < 3; ++i) reference.Deliver({1000, 2000, 3000});
  for (float ppm : adjusting.adjustments) EXPECT_TRUE(std::isfinite(ppm));
  EXPECT_EQ(adjusting.adjustments.front(), RatioToPpm(1.0 - 4e-5));
  EXPECT_EQ(log.CountContaining("Clock ratio is not a number"), 1u);
}

TEST_F(ClockAdjusterAdaptiveTest, EmptyBatchAndAdjustingTimestampsDoNothing) {
  reference_.Deliver({});
  adjuster_->OnAdjustingTimestamps({1, 2, 3});
  EXPECT_THAT(adjusting_.adjustments, IsEmpty());
}

}  // namespace
}  // namespace ondrel
