#include "device/clock_source/long_baseline.h"

#include "gtest/gtest.h"

namespace ondrel {
namespace {

constexpr int64_t kPeriodUs = 1000;
constexpr double kB = LongBaseline::kRestraint;

// A window on a 1 ms reference whose ticks started at 0, and the tick its
// next stretch would end at.
class LongBaselineTest : public testing::Test {
 protected:
  LongBaselineTest() { window_.Restart(base::TimeDelta()); }

  // |count| measured spans of one period, |length_us| each.
  void Measure(int count, int64_t length_us) {
    for (int i = 0; i < count; ++i) {
      window_.AddMeasured(1, base::Microseconds(length_us));
      tick_us_ += length_us;
    }
  }
  // A new lattice at the tick |us| after the last one.
  void NewLatticeAfter(int64_t us) {
    tick_us_ += us;
    window_.NewLattice(base::Microseconds(tick_us_));
  }

  LongBaseline window_{base::Microseconds(kPeriodUs)};
  int64_t tick_us_ = 0;
};

TEST_F(LongBaselineTest, RestrainsOnceItHoldsTheMinimum) {
  Measure(LongBaseline::kMinPeriods - 1, kPeriodUs);
  EXPECT_EQ(window_.Restrain(1.005), 1.005);
  Measure(1, kPeriodUs);
  EXPECT_EQ(window_.Restrain(1.005), 1 + kB);
}

// The window's rate bounds the ratio only on the side away from 1: a true
// offset and anything between it and 1 pass; past 1 the bound is 1.
TEST_F(LongBaselineTest, RestrainsOnlyAwayFromOne) {
  const struct {
    int64_t span_us;  // Of every span in the window.
    double ratio;
    double restrained;
  } cases[] = {
      {1000, 1.003, 1 + kB},        // Exact: a trim beyond 250 ppm...
      {1000, 0.997, 1 - kB},        // ...either way...
      {1000, 1.0002, 1.0002},       // ...and within it.
      {998, 1000.0 / 998, 1000.0 / 998},  // A true offset.
      {998, 1.003, 1000.0 / 998 + kB},    // Beyond it.
      {998, 1.001, 1.001},                // Toward 1.
      {998, 0.999, 1.0},                  // Past 1.
      {1002, 0.997, 1000.0 / 1002 - kB},
      {1002, 1.0001, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.span_us << " us, " << c.ratio);
    LongBaseline window(base::Microseconds(kPeriodUs));
    for (int i = 0; i < 1000; ++i)
      window.AddMeasured(1, base::Microseconds(c.span_us));
    EXPECT_DOUBLE_EQ(window.Restrain(c.ratio), c.restrained);
  }
}

// Ticks 5 us short, and every 20th back on the exact lattice through a
// new lattice: the stretch before it goes in as its whole periods, the
// jump adding time and no period, so the window's rate is exact.
TEST_F(LongBaselineTest, DroppedTimeCountsAsItsNearestWholePeriods) {
  for (int cycle = 0; cycle < 50; ++cycle) {
    Measure(19, 995);
    NewLatticeAfter(1000 + 19 * 5);
  }
  EXPECT_EQ(window_.periods(), 1000);
  EXPECT_EQ(window_.length(), base::Microseconds(1000 * kPeriodUs));
  EXPECT_EQ(window_.Restrain(1.005), 1 + kB);
}

TEST_F(LongBaselineTest, StretchesRoundToTheNearestPeriod) {
  const struct {
    int64_t stretch_us;
    int64_t periods;
  } cases[] = {{1499, 1}, {1500, 2}, {12400, 12}, {400, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stretch_us);
    LongBaseline window(base::Microseconds(kPeriodUs));
    window.AddMeasured(1, base::Microseconds(kPeriodUs));
    window.NewLattice(base::Microseconds(kPeriodUs + c.stretch_us));
    EXPECT_EQ(window.periods(), 1 + c.periods);
    EXPECT_EQ(window.length(), base::Microseconds(kPeriodUs + c.stretch_us));
  }
}

// A three-second pause counts as 100 periods: the 2900 beyond are dropped
// as nominal periods, its 400 us beyond whole periods kept.
TEST_F(LongBaselineTest, LongStretchWeighsAsAHundredPeriods) {
  NewLatticeAfter(3000400);
  EXPECT_EQ(window_.periods(), LongBaseline::kMaxStretchPeriods);
  EXPECT_EQ(window_.length(), base::Microseconds(100400));
}

// A step back of 5 ms is taken from the next stretch: 7 ms after it is 2
// periods, not 7.
TEST_F(LongBaselineTest, StepBackIsTakenFromTheStretchesAfterIt) {
  Measure(100, kPeriodUs);
  NewLatticeAfter(-5000);
  EXPECT_EQ(window_.periods(), 100);
  Measure(10, kPeriodUs);
  NewLatticeAfter(7000);
  EXPECT_EQ(window_.periods(), 112);
  EXPECT_EQ(window_.length(), base::Microseconds(112 * kPeriodUs));
}

// However far, a step back is counted like a long stretch: it owes 100
// periods and its fraction (100001 us), paid by the stretches after it;
// 7 ms after it pay, 98.001 ms more settle 5 periods.
TEST_F(LongBaselineTest, StepBackBeyondTheWindowOwesAHundredPeriods) {
  Measure(100, kPeriodUs);
  NewLatticeAfter(-LongBaseline::kWindowPeriods * kPeriodUs - 1);
  NewLatticeAfter(7000);
  EXPECT_EQ(window_.periods(), 100);
  NewLatticeAfter(98001);
  EXPECT_EQ(window_.periods(), 105);
  EXPECT_EQ(window_.length(), base::Microseconds(105 * kPeriodUs));
}

TEST_F(LongBaselineTest, SaturatedStretchesAreForgotten) {
  Measure(100, kPeriodUs);
  window_.NewLattice(base::TimeDelta::Max());
  EXPECT_EQ(window_.periods(), 100);
  window_.NewLattice(base::Microseconds(tick_us_));  // From infinity back.
  EXPECT_EQ(window_.periods(), 100);
  NewLatticeAfter(3000);
  EXPECT_EQ(window_.periods(), 103);
  EXPECT_EQ(window_.length(), base::Microseconds(103 * kPeriodUs));
}

// The first live tick starts the count; after ticks of 0 the time across
// them is a stretch: 2.4 ms are 2 periods.
TEST_F(LongBaselineTest, TimeAcrossTicksOfZeroIsAStretch) {
  LongBaseline fresh(base::Microseconds(kPeriodUs));
  fresh.Restart(base::Microseconds(123456789));
  fresh.NewLattice(base::Microseconds(123456789 + 3000));
  EXPECT_EQ(fresh.periods(), 3);

  Measure(100, kPeriodUs);
  tick_us_ += 2400;
  window_.Restart(base::Microseconds(tick_us_));
  EXPECT_EQ(window_.periods(), 102);
  EXPECT_EQ(window_.length(), base::Microseconds(102400));
}

// After a window's worth at a new rate, only the new rate is left.
TEST_F(LongBaselineTest, WindowSlidesOverItsLastPeriods) {
  Measure(LongBaseline::kWindowPeriods, kPeriodUs);
  Measure(LongBaseline::kWindowPeriods, 998);
  EXPECT_EQ(window_.periods(), LongBaseline::kWindowPeriods);
  EXPECT_EQ(window_.Restrain(1.01), 1000.0 / 998 + kB);
}

TEST_F(LongBaselineTest, MemoryStaysBounded) {
  const size_t bound =
      LongBaseline::kWindowPeriods / LongBaseline::kBlockPeriods + 2;
  for (int i = 0; i < 100000; ++i) {
    Measure(1, kPeriodUs);
    NewLatticeAfter(100);  // No period, merged.
    EXPECT_LE(window_.entries(), bound);
  }
  EXPECT_LE(window_.periods(),
            LongBaseline::kWindowPeriods + LongBaseline::kBlockPeriods);
}

// The window's rate as a ratio (nominal / its period).
double RateOf(const LongBaseline& window) {
  return static_cast<double>(window.periods() * kPeriodUs) /
         static_cast<double>(window.length().InMicroseconds());
}

// A step back and forward again, over and over, does not bias the window:
// the step back is owed and cancels the step forward. Exact spans, with
// ticks in between; each step back whole, fractional or capped.
TEST_F(LongBaselineTest, BackAndForthDoesNotBiasTheWindow) {
  const struct {
    int64_t step_us;
    int between;  // Measured spans between the step back and forward.
  } cases[] = {{5000, 10}, {15450, 10}, {15450, 0}, {150000, 30},
               {3000000, 40}, {700, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step_us);
    LongBaseline window(base::Microseconds(kPeriodUs));
    window.Restart(base::TimeDelta());
    int64_t tick_us = 0;
    const auto measure = [&](int count) {
      for (int i = 0; i < count; ++i) {
        window.AddMeasured(1, base::Microseconds(kPeriodUs));
        tick_us += kPeriodUs;
      }
    };
    for (int cycle = 0; cycle < 200; ++cycle) {
      measure(50);
      tick_us += kPeriodUs - c.step_us;
      window.NewLattice(base::Microseconds(tick_us));
      measure(c.between);
      tick_us += kPeriodUs + c.step_us;
      window.NewLattice(base::Microseconds(tick_us));
    }
    EXPECT_NEAR(RateOf(window), 1.0, 20e-6);
  }
}

// Faults a hostile reference can use. tools/clock_adjuster_hostile.py
// shows them through the whole adjuster.

// Ticks 0.5% short for 90 periods, back onto the exact lattice 11
// periods later (a jump of 450 us), every other tooth 15 ms early: a step
// back of 15 ms and forward again. The exact mean rate. Had the step back
// been taken from the next stretch, that one would hold both jumps (900
// us) and count them as a period: the window would read +4950 ppm and let
// the filters' 5000 ppm through. Each is rounded on its own.
TEST_F(LongBaselineTest, StepBackDoesNotMergeJumpsIntoAPeriod) {
  for (int cycle = 0; cycle < 100; ++cycle) {
    Measure(90, 995);
    NewLatticeAfter(11 * kPeriodUs + 450 - 15000);
    Measure(90, 995);
    NewLatticeAfter(11 * kPeriodUs + 450 + 15000);
  }
  EXPECT_NEAR(RateOf(window_), 1.0, 50e-6);
  EXPECT_NEAR(window_.Restrain(1.005), 1 + kB, 50e-6);
}

// The same sawtooth, each jump back inside a pause of 1000 periods (ticks
// missing): had the pause counted as 100 periods of its own rate, the jump
// would shrink tenfold and the window read about +2000 ppm. The jump is
// kept whole.
TEST_F(LongBaselineTest, LongStretchDoesNotHideAJump) {
  for (int cycle = 0; cycle < 60; ++cycle) {
    Measure(90, 995);
    NewLatticeAfter(1011 * kPeriodUs + 450);
  }
  EXPECT_LE(window_.Restrain(1.005), 1 + kB + 50e-6);
}

// Not mended (the cost of the rule above): a reference truly 5000 ppm slow
// missing 100 ticks after every 100 reads about 0 ppm.
TEST_F(LongBaselineTest, DISABLED_LongStretchKeepsATrueOffset) {
  for (int cycle = 0; cycle < 60; ++cycle) {
    Measure(100, 1005);
    NewLatticeAfter(101 * 1005);
  }
  EXPECT_NEAR(window_.Restrain(1000.0 / 1005), 1000.0 / 1005, 500e-6);
}

// A long stretch is counted in nominal periods, not in the period the
// window (or the lattice) saw outside it: after 100 spans of 995 us, a
// pause of 1011.45 nominal periods is 1011 periods and 450 us (1017 of 995
// us less 465 us, had the window's period been used, crediting the drift
// seen to the time not seen: a jump back hidden in the pause would then
// pin the trim).
TEST_F(LongBaselineTest, LongStretchIsCountedInNominalPeriods) {
  Measure(100, 995);
  NewLatticeAfter(1011450);
  EXPECT_EQ(window_.periods(), 100 + LongBaseline::kMaxStretchPeriods);
  EXPECT_EQ(window_.length(), base::Microseconds(99500 + 100450));
}

// Steps back stacked up: 90 of 110 ms (each owes at most 100 periods, 9000
// in all, within the window's span), then the sawtooth above (ticks 0.5%
// short for 90 periods, back onto the exact lattice 11 periods later) for
// 900 teeth, then the 90 steps forward again: the exact mean rate. While
// owed, every stretch (the teeth's jumps back too) only pays the debt, so
// the window held nothing but the short spans, read +5025 ppm and let
// the filters' 5000 ppm through for ~800 teeth a round. What is owed is
// capped at 100 periods, as a stretch is.
TEST_F(LongBaselineTest, StackedStepBacksDoNotSwallowTheJumps) {
  for (int step = 0; step < 90; ++step) {
    Measure(10, kPeriodUs);
    NewLatticeAfter(11 * kPeriodUs - 110 * kPeriodUs);
  }
  for (int tooth = 0; tooth < 900; ++tooth) {
    Measure(90, 995);
    NewLatticeAfter(11 * kPeriodUs + 450);
    if (tooth % 100 == 99) {
      SCOPED_TRACE(tooth);
      EXPECT_LE(window_.Restrain(1.005), 1 + kB + 50e-6);
    }
  }
  for (int step = 0; step < 90; ++step) {
    Measure(10, kPeriodUs);
    NewLatticeAfter(11 * kPeriodUs + 110 * kPeriodUs);
  }
}

// One step back of 100 periods into that sawtooth, the window full: had
// only the stretches paid it (11 periods a tooth), nine teeth's short
// spans would go in without their jumps back, +400 ppm. The measured
// spans pay it too.
TEST_F(LongBaselineTest, StepBackIsPaidByTheSpansAfterItToo) {
  const auto tooth = [&] {
    Measure(90, 995);
    NewLatticeAfter(11 * kPeriodUs + 450);
  };
  for (int i = 0; i < 120; ++i) tooth();
  Measure(10, kPeriodUs);
  NewLatticeAfter(-100 * kPeriodUs);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    tooth();
    EXPECT_LE(window_.Restrain(1.005), 1 + kB + 50e-6);
  }
}

// What is owed is capped like a stretch: after 90 steps back of 110 ms
// (8910 periods back in all) it is 100 periods, and 300 spans after them
// put 200 in the window. Uncapped, the spans would only pay and the
// window would stand still for 8900 periods (for ever, steps back renewed
// faster than the spans pay).
TEST_F(LongBaselineTest, DebtIsCappedAtAHundredPeriods) {
  Measure(100, kPeriodUs);
  for (int step = 0; step < 90; ++step) {
    Measure(10, kPeriodUs);
    NewLatticeAfter(11 * kPeriodUs - 110 * kPeriodUs);
  }
  EXPECT_EQ(window_.periods(), 110);  // The spans before the first.
  Measure(300, kPeriodUs);
  EXPECT_EQ(window_.periods(), 310);
  EXPECT_EQ(window_.length(), base::Microseconds(310 * kPeriodUs));
}

// Kept up for ever: every third tooth of that sawtooth, two steps back of
// 100 ms (each counted whole: -89 periods with the ticks before it) and
// one forward of 200 ms (211 periods, capped at 100): the timestamps come
// back every round, yet each round owes 78 periods more while the three
// teeth pay back 33. Owed uncapped, the debt never cleared (or was
// forgotten at the window's span and built again), and the window read
// the short spans. Capped at 100 periods, the step forward settles it.
TEST_F(LongBaselineTest, ChunkedStepsBackDoNotKeepADebtForEver) {
  for (int round = 0; round < 300; ++round) {
    for (int tooth = 0; tooth < 3; ++tooth) {
      Measure(90, 995);
      NewLatticeAfter(11 * kPeriodUs + 450);
    }
    for (int64_t step_us : {-100000, -100000, 200000}) {
      Measure(10, kPeriodUs);
      NewLatticeAfter(11 * kPeriodUs + step_us);
    }
    if (round % 50 == 49) {
      SCOPED_TRACE(round);
      EXPECT_LE(window_.Restrain(1.005), 1 + kB + 50e-6);
    }
  }
}

// A step back beyond the window's span is forgotten, the step forward
// after it is not. Ticks 0.5% short, made good every 90 by a jump of 450
// us forward: 60 measured, then a stretch of 15 ticks and a step back of
// 10100.55 periods (forgotten), then one of 15 ticks and a step forward
// of 10101 periods (100 periods and -75 us): the exact mean rate. The
// jump's fraction rode on the forgotten stretch, so the window keeps the
// short spans and reads +2350 ppm. Both counted (100 periods and the
// fraction each way), the jump shows: 0 ppm.
TEST_F(LongBaselineTest, StepBackPastTheWindowDoesNotHideAJump) {
  for (int tooth = 0; tooth < 100; ++tooth) {
    Measure(60, 995);
    NewLatticeAfter(15 * 995 - 10100550);
    NewLatticeAfter(15 * 995 + 10101000);
  }
  EXPECT_LE(window_.Restrain(1.005), 1 + kB + 50e-6);
}

// Steps back with a fraction, undone by one step forward: the same
// sawtooth, and every round steps back each after 10 exact spans, then one
// step forward by all of them: the timestamps come back every round, no
// tick is missing, the mean rate is exact. Each step rounds on its own:
// four of -99 periods and 450 us count -98 periods and -450 us (owed,
// capped at 100), the step forward 399 periods capped at 100 and -200 us;
// two of -10 periods and 300 us are paid by the spans before the step
// forward (22 periods and -400 us). Either way the fractions add up to
// whole periods the window never sees undone: about +6200 (+3000) ppm, and
// the filters' 5000 ppm goes through (4887 and 4865 ppm through the whole
// adjuster). Whole steps hold the trim at 1 + kB.
TEST_F(LongBaselineTest,
       DISABLED_FractionsOfStepsBackDoNotAddUpInTheStepForward) {
  const struct {
    int steps;
    int64_t step_us;
  } cases[] = {{4, 99450}, {2, 10300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step_us);
    LongBaseline window(base::Microseconds(kPeriodUs));
    window.Restart(base::TimeDelta());
    int64_t tick_us = 0;
    const auto measure = [&](int count, int64_t length_us) {
      for (int i = 0; i < count; ++i) {
        window.AddMeasured(1, base::Microseconds(length_us));
        tick_us += length_us;
      }
    };
    const auto new_lattice_after = [&](int64_t us) {
      tick_us += us;
      window.NewLattice(base::Microseconds(tick_us));
    };
    for (int round = 0; round < 200; ++round) {
      for (int tooth = 0; tooth < 3; ++tooth) {
        measure(90, 995);
        new_lattice_after(11 * kPeriodUs + 450);
      }
      for (int step = 0; step <= c.steps; ++step) {
        measure(10, kPeriodUs);
        new_lattice_after(kPeriodUs + (step < c.steps ? -c.step_us
                                                      : c.steps * c.step_us));
      }
    }
    EXPECT_NEAR(RateOf(window), 1.0, 100e-6);
    EXPECT_LE(window.Restrain(1.005), 1 + kB + 100e-6);
  }
}

// An expected interval too long for the lattice (a careless reference)
// still reaches the window: its span in microseconds must not overflow
// (such an interval's stretches are not counted).
TEST(LongBaselineHugePeriodTest, SpanDoesNotOverflow) {
  LongBaseline window(base::Microseconds(INT64_MAX / 4));
  window.Restart(base::TimeDelta());
  window.NewLattice(base::Microseconds(1000));
  window.NewLattice(base::Microseconds(INT64_MAX / 4 * 3));
  EXPECT_LE(window.periods(), 1);
}

}  // namespace
}  // namespace ondrel
