#include "device/clock_source/tick_lattice.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

constexpr base::TimeDelta kPeriod = base::Microseconds(10000);

// Repeats |step| (with its trailing space) |count| times.
std::string Times(int count, const std::string& step) {
  std::string steps;
  for (int i = 0; i < count; ++i) steps += step + " ";
  return steps;
}

// Feeds |steps| ("10000 -1 20000 | 10000": intervals in microseconds, "|"
// for the end of a batch) and writes what came out: "KxLENGTH" for a span
// of K periods, "gap SPAN" for a tick a gap after the anchor, "new SPAN"
// for a new lattice and the span dropped before it.
std::string SpansOf(const std::string& steps,
                    base::TimeDelta period = kPeriod) {
  TickLattice lattice(period);
  std::istringstream in(steps);
  std::ostringstream out;
  const auto write = [&](const TickLattice::Result& result) {
    for (int i = 0; i < result.span_count; ++i) {
      out << (out.tellp() > 0 ? " " : "") << result.spans[i].periods << "x"
          << result.spans[i].length.InMicroseconds();
    }
    if (result.event != TickLattice::Event::kNone) {
      out << (out.tellp() > 0 ? " " : "")
          << (result.event == TickLattice::Event::kGap ? "gap " : "new ")
          << result.span.InMicroseconds();
    }
  };
  std::string step;
  while (in >> step) {
    write(step == "|" ? lattice.EndBatch()
                      : lattice.Add(base::Microseconds(std::stoll(step))));
  }
  return out.str();
}

TEST(TickLatticeTest, ToleranceAndSlew) {
  TickLattice lattice(kPeriod);
  EXPECT_EQ(lattice.tolerance_us(), 625);  // A sixteenth of a period.
  EXPECT_EQ(lattice.slew_us(), 53);        // A little over 5000 ppm.
  EXPECT_EQ(TickLattice(base::Microseconds(999)).slew_us(), 6);  // Up.
  EXPECT_TRUE(lattice.IsGap(base::Microseconds(110000)));
  EXPECT_FALSE(lattice.IsGap(base::Microseconds(109999)));
  EXPECT_TRUE(lattice.IsGap(base::Microseconds(-90000)));
  EXPECT_FALSE(lattice.IsGap(base::Microseconds(-89999)));
}

// An exact 10 ms reference with ticks out of place: the spans between the
// ticks in place are whole periods, exact, wherever the tick falls in its
// batch.
TEST(TickLatticeTest, TicksOutOfPlaceFallInsideExactSpans) {
  const struct {
    const char* name;
    const char* steps;
    const char* spans;
  } cases[] = {
      {"ticks in place", "10000 10000 10000 |", "1x10000 1x10000 1x10000"},
      {"a missed tick", "10000 20000 10000 |", "1x10000 2x20000 1x10000"},
      {"a repeat standing for a missed tick", "10000 0 20000 10000 |",
       "1x10000 2x20000 1x10000"},
      {"a run of repeats", "10000 0 0 0 0 50000 10000 |",
       "1x10000 5x50000 1x10000"},
      {"every second tick repeated", "10000 0 20000 0 20000 0 20000 10000 |",
       "1x10000 2x20000 2x20000 2x20000 1x10000"},
      // In place on the lattice, two or more periods on, but followed by a
      // tick in the past: no anchor.
      {"a tick late by 10001 us", "10000 20001 -1 10000 10000 |",
       "1x10000 2x20000 1x10000 1x10000"},
      {"a tick late by 30000 us", "10000 40000 -20000 10000 10000 |",
       "1x10000 2x20000 1x10000 1x10000"},
      {"a tick late by 90000 us", "10000 100000 -80000 10000 10000 |",
       "1x10000 2x20000 1x10000 1x10000"},
      {"a tick late by 7000 us", "10000 17000 3000 10000 |",
       "1x10000 2x20000 1x10000"},
      {"a tick early by 6000 us", "10000 4000 16000 10000 |",
       "1x10000 2x20000 1x10000"},
      {"a tick early by 25000 us", "10000 10000 -15000 35000 10000 |",
       "1x10000 3x30000 1x10000"},
      // Late by 1500, 3000 and 4500 us, each a step within a quarter
      // period of the last: all out of place on the lattice.
      {"ticks late by more and more", "10000 11500 11500 11500 5500 10000 |",
       "1x10000 4x40000 1x10000"},
      // The end of a batch measures a tick one period after its anchor;
      // any other waits for the next batch.
      {"a late tick ending a batch", "10000 20001 | -1 10000 |",
       "1x10000 2x20000 1x10000"},
      {"a missed tick ending a batch", "10000 20000 | 10000 |",
       "1x10000 2x20000 1x10000"},
      {"a repeat ending a batch", "10000 0 | 20000 10000 |",
       "1x10000 2x20000 1x10000"},
      // Late by 200 us (in place) and by 2700 us (out of place) at the end
      // of a batch.
      {"late ticks ending a batch", "10000 10200 12500 | 7300 10000 |",
       "1x10000 1x10200 2x19800 1x10000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpansOf(c.steps), c.spans) << c.name;
  }
}

// Within the tolerance a tick is measured where it is: jitter, and a step
// of the phase the lattice then follows by 53 us a period.
TEST(TickLatticeTest, TicksWithinTheToleranceAreMeasuredAsTheyAre) {
  EXPECT_EQ(SpansOf("10000 10625 9375 10000 |"),
            "1x10000 1x10625 1x9375 1x10000");
  EXPECT_EQ(SpansOf("10000 10626 9374 10000 |"), "1x10000 2x20000 1x10000");
  // A tick a little back: the tick before it is no anchor, it is.
  EXPECT_EQ(SpansOf("10000 10000 -500 10500 10000 |"),
            "1x10000 1x9500 1x10500 1x10000");
  EXPECT_EQ(SpansOf("10000 10600 " + Times(3, "10000") + "|"),
            "1x10000 1x10600 1x10000 1x10000 1x10000");
  // 500 us a period is no rate the lattice follows: after one tick in
  // place the others are out of place.
  EXPECT_EQ(SpansOf("10000 10500 10500 10500 |"), "1x10000 1x10500");
  // 50 us a period (5000 ppm) is, also across nine missed ticks.
  EXPECT_EQ(SpansOf("10050 10050 100500 10050 |"),
            "1x10050 1x10050 10x100500 1x10050");
}

TEST(TickLatticeTest, GapsAndNewLattices) {
  const struct {
    const char* name;
    std::string steps;
    std::string spans;
    base::TimeDelta period = kPeriod;
  } cases[] = {
      // After a gap a new lattice starts at the first tick; its next ten
      // ticks hold it, then all are measured.
      {"a pause in reading", "10000 250000 " + Times(11, "10000") + "|",
       "1x10000 gap 250000 " + Times(10, "1x10000") + "1x10000"},
      // The tick before the step back is followed by one in the past.
      {"a step back", "10000 -100000 " + Times(11, "10000") + "|",
       "gap -90000 " + Times(10, "1x10000") + "1x10000"},
      {"ten repeats", "10000 " + Times(10, "0") + "110000 " +
                          Times(11, "10000") + "|",
       "1x10000 gap 110000 " + Times(10, "1x10000") + "1x10000"},
      // Once per anchor.
      {"ticks 1.07 periods apart", Times(30, "10700") + "|", "gap 117700"},
      // A tick so late that it lies a gap after the anchor, then in place
      // again: nothing is dropped.
      {"a tick late by 200000 us", "10000 210000 -190000 10000 10000 |",
       "1x10000 gap 210000 2x20000 1x10000 1x10000"},
      // The phase steps by 3000 us: 11 ticks out of place, then a new
      // lattice from the last of them, measured once it held 10 ticks.
      {"a step of the phase", Times(3, "10000") + "13000 " +
                                  Times(22, "10000") + "|",
       Times(3, "1x10000") + "new 103000 " + Times(13, "1x10000")},
      {"a new lattice held across a batch",
       "10000 13000 " + Times(14, "10000") + "| " + Times(8, "10000") + "|",
       "1x10000 new 103000 " + Times(12, "1x10000") + "1x10000"},
      // The span before the new lattice is dropped lattice point to
      // lattice point: the old anchor sat 547 us after its lattice point
      // (600 late, 53 followed), R 600 us before the lattice of the ticks
      // after it; the first span measured gives both back.
      {"displaced ticks around a new lattice",
       "10000 10000 10600 12400 " + Times(8, "10000") + "9400 10600 " +
           Times(9, "10000") + "|",
       "1x10000 1x10000 1x10600 new 101800 1x9453 " + Times(8, "1x10000") +
           "1x10000"},
      // A new lattice its ticks leave (700 us a period) is dropped whole.
      {"a new lattice that does not hold",
       "10000 10000 13000 " + Times(10, "10000") + Times(12, "10700") + "|",
       "1x10000 1x10000 new 103000"},
      {"no expected interval", "1000 1000", "gap 1000", base::TimeDelta()},
      {"an expected interval beyond an hour", "7200000000 7200000000", "",
       base::TimeDelta::FromHours(2)},
  };
  for (const auto& c : cases) {
    std::string expected = c.spans;
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(SpansOf(c.steps, c.period), expected) << c.name;
  }
}

// Which intervals (from 1) tell that a new lattice began at the tick before
// them, "new" when they also tell the span dropped, "quiet" after a gap
// (told already): every way the time up to the tick before is given up.
TEST(TickLatticeTest, EveryNewLatticeIsTold) {
  const struct {
    const char* name;
    std::string steps;
    const char* begun;
  } cases[] = {
      {"ticks in place", Times(30, "10000"), ""},
      // The 11th tick out of place starts the new lattice.
      {"a step of the phase", Times(3, "10000") + "13000 " + Times(22, "10000"),
       "14 new"},
      {"a pause", "10000 10000 250000 " + Times(12, "10000"), "4 quiet"},
      {"a step back", "10000 10000 -200000 " + Times(12, "10000"), "4 quiet"},
      // Out of place until a gap after the anchor; the new lattice then
      // loses a tick on probation, and the next begins.
      {"a new lattice that does not hold, then another",
       "10000 10000 13000 " + Times(9, "10000") + "10700 " +
           Times(5, "10000") + "13000 " + Times(12, "10000"),
       "14 quiet 20 new"},
  };
  for (const auto& c : cases) {
    TickLattice lattice(kPeriod);
    std::istringstream in(c.steps);
    std::ostringstream out;
    std::string step;
    for (int i = 1; in >> step; ++i) {
      const TickLattice::Result result =
          lattice.Add(base::Microseconds(std::stoll(step)));
      if (!result.begun) continue;
      out << (out.tellp() > 0 ? " " : "") << i
          << (result.event == TickLattice::Event::kNewLattice ? " new"
                                                               : " quiet");
    }
    EXPECT_EQ(out.str(), c.begun) << c.name;
  }
}

TEST(TickLatticeTest, RestartTakesTheLastTickAsInPlace) {
  TickLattice lattice(kPeriod);
  EXPECT_EQ(lattice.Add(base::Microseconds(250000)).event,
            TickLattice::Event::kGap);
  lattice.Restart();
  EXPECT_EQ(lattice.Add(kPeriod).span_count, 0);
  const TickLattice::Result second = lattice.Add(kPeriod);
  ASSERT_EQ(second.span_count, 1);
  EXPECT_EQ(second.spans[0].length, kPeriod);
}

TEST(TickLatticeTest, ExtremeIntervalsAreGaps) {
  TickLattice lattice(kPeriod);
  EXPECT_EQ(lattice.Add(base::TimeDelta::Max()).event,
            TickLattice::Event::kGap);
  EXPECT_EQ(lattice.Add(base::TimeDelta::Min()).span_count, 0);
  EXPECT_TRUE(lattice.IsGap(base::TimeDelta::Max()));
  EXPECT_TRUE(lattice.IsGap(base::TimeDelta::Min()));
  TickLattice huge(base::TimeDelta::Max());
  EXPECT_EQ(huge.Add(base::Microseconds(1)).span_count, 0);
  EXPECT_EQ(huge.Add(base::Microseconds(1)).span_count, 0);
}

}  // namespace
}  // namespace ondrel
