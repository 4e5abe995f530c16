#include "device/clock_source/tick_spans.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

constexpr base::TimeDelta kPeriod = base::Microseconds(10000);

// Feeds |steps| ("10000 -1 20000 | 10000": intervals in microseconds, "|"
// for the end of a batch) and writes what came out: "KxLENGTH" for a span
// of K periods, "gap LENGTH" for a dropped one.
std::string SpansOf(const std::string& steps,
                    base::TimeDelta period = kPeriod) {
  TickSpans spans(period);
  std::istringstream in(steps);
  std::ostringstream out;
  const auto write = [&](const TickSpans::Span& span) {
    out << (out.tellp() > 0 ? " " : "") << span.periods << "x"
        << span.length.InMicroseconds();
  };
  std::string step;
  while (in >> step) {
    if (step == "|") {
      if (const auto span = spans.EndBatch()) write(*span);
      continue;
    }
    const TickSpans::Result result =
        spans.Add(base::Microseconds(std::stoll(step)));
    for (int i = 0; i < result.span_count; ++i) write(result.spans[i]);
    if (result.gap) {
      out << (out.tellp() > 0 ? " " : "") << "gap "
          << result.gap->InMicroseconds();
    }
  }
  return out.str();
}

TEST(TickSpansTest, WholePeriods) {
  const TickSpans spans(kPeriod);
  const struct {
    int64_t length_us;
    int periods;
  } cases[] = {
      {10000, 1}, {12500, 1}, {12501, 0},   {7500, 1},
      {7499, 0},  {5000, 0},  {0, 0},       {-10000, 0},
      {20000, 2}, {22501, 0}, {109999, 11}, {110000, 0},  // A gap.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans.WholePeriods(base::Microseconds(c.length_us)), c.periods)
        << c.length_us;
  }
}

// The spans measured from an exact 10 ms reference with ticks out of place:
// each is a whole number of exact periods, whatever the tick's position in
// its batch.
TEST(TickSpansTest, TicksOutOfPlaceAreMergedIntoExactSpans) {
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
      {"a tick late by 10001 us", "10000 20001 -1 10000 10000 |",
       "1x10000 3x30000 1x10000"},
      {"a tick late by 30000 us", "10000 40000 -20000 10000 10000 |",
       "1x10000 3x30000 1x10000"},
      {"a tick late by 90000 us", "10000 100000 -80000 10000 10000 |",
       "1x10000 3x30000 1x10000"},
      // The tick before it is not closed either: its next interval is not
      // whole.
      {"a tick late by 7000 us", "10000 17000 3000 10000 |", "4x40000"},
      {"a tick early by 6000 us", "10000 4000 16000 10000 |", "4x40000"},
      {"a tick early by 25000 us", "10000 10000 -15000 35000 10000 |",
       "1x10000 4x40000"},
      {"a tick a little back", "10000 10000 -500 10500 10000 |",
       "1x10000 2x20000 1x10000"},
      {"every second tick repeated", "10000 0 20000 0 20000 0 20000 10000 |",
       "1x10000 2x20000 2x20000 2x20000 1x10000"},
      // The end of a batch closes a span only at a tick one period after
      // the one before; any other waits for the next batch.
      {"a late tick ending a batch", "10000 20001 | -1 10000 |",
       "1x10000 3x30000"},
      {"a missed tick ending a batch", "10000 20000 | 10000 |",
       "1x10000 2x20000 1x10000"},
      {"a repeat ending a batch", "10000 0 | 20000 10000 |",
       "1x10000 2x20000 1x10000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpansOf(c.steps), c.spans) << c.name;
  }
}

TEST(TickSpansTest, JitterWithinAQuarterPeriodIsMeasuredAsIs) {
  EXPECT_EQ(SpansOf("10000 12000 8000 10000 |"),
            "1x10000 1x12000 1x8000 1x10000");
  EXPECT_EQ(SpansOf("10000 12500 7500 |"), "1x10000 1x12500 1x7500");
}

TEST(TickSpansTest, Gaps) {
  const struct {
    const char* name;
    const char* steps;
    const char* spans;
    base::TimeDelta period = kPeriod;
  } cases[] = {
      // The span before is measured; after the gap the next span starts at
      // the first tick with whole intervals on both sides.
      {"a pause in reading", "10000 250000 10000 10000 10000 |",
       "1x10000 gap 250000 1x10000 1x10000"},
      {"a step back", "10000 -100000 10000 10000 |",
       "1x10000 gap -100000 1x10000"},
      {"ten repeats", "10000 0 0 0 0 0 0 0 0 0 0 110000 10000 10000 |",
       "1x10000 gap 110000 1x10000"},
      // A tick moved so far that its neighbours are gaps: the ticks in
      // place around it stay exact.
      {"a tick late by 120000 us", "10000 130000 -110000 10000 10000 |",
       "1x10000 gap 130000 gap -110000 1x10000"},
      {"a tick after a gap out of place",
       "10000 250000 7000 13000 10000 10000 |", "1x10000 gap 250000 1x10000"},
      // No tick of the open span is in place before it would be a gap: the
      // one nearest whole periods ends it, or the span is dropped.
      {"ticks 1.3 periods apart",
       "13000 13000 13000 13000 13000 13000 13000 13000 13000 |", "4x39000"},
      {"ticks half a period off",
       "5000 10000 10000 10000 10000 10000 10000 "
       "10000 10000 10000 10000 10000",
       "gap 115000"},
      {"no expected interval", "1000 1000", "gap 1000 gap 1000",
       base::TimeDelta()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpansOf(c.steps, c.period), c.spans) << c.name;
  }
}

TEST(TickSpansTest, RestartTakesTheNextTickAsInPlace) {
  TickSpans spans(kPeriod);
  EXPECT_TRUE(spans.Add(base::Microseconds(250000)).gap);
  spans.Restart();
  const TickSpans::Result first = spans.Add(kPeriod);
  EXPECT_EQ(first.span_count, 0);
  const TickSpans::Result second = spans.Add(kPeriod);
  ASSERT_EQ(second.span_count, 1);
  EXPECT_EQ(second.spans[0].length, kPeriod);
}

TEST(TickSpansTest, ExtremeIntervalsAreGaps) {
  TickSpans spans(kPeriod);
  EXPECT_TRUE(spans.Add(base::TimeDelta::Max()).gap);
  EXPECT_TRUE(spans.Add(base::TimeDelta::Min()).gap);
  EXPECT_EQ(spans.WholePeriods(base::TimeDelta::Max()), 0);
  TickSpans huge(base::TimeDelta::Max());
  EXPECT_EQ(huge.Add(base::Microseconds(1)).span_count, 0);
}

}  // namespace
}  // namespace ondrel
