/*
 * Tests histograms through their public factories: bucket layouts, argument checks, clamping, time
 * units and the handing out of deltas. Each test works in its own temporary registry, and most
 * read results back as snapshots, often flattened by Buckets into a list that can be compared
 * whole. The later tests cover deltas, first taken in one call, then in a snapshot followed by a
 * mark, and finally with several threads adding at the same time. Bucketed and sparse histograms
 * go through the same two-step and threaded checks.
 */
#include "base/metrics/histogram.h"

#include <atomic>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/sample_vector.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using Sample = HistogramBase::Sample;

// Closes the last bucket of every layout. Samples are clamped to one less, so they always fall
// below it.
constexpr Sample kMax = std::numeric_limits<int32_t>::max();

// One bucket as the iterator reports it. The defaulted comparison lets whole lists of buckets be
// compared with one expectation.
struct BucketTuple {
  Sample min;
  int64_t max;
  HistogramBase::Count count;
  bool operator==(const BucketTuple&) const = default;
};

// Lists the buckets in iterator order, ascending and without empty ones, so two equal lists mean
// equal counts in every bucket.
std::vector<BucketTuple> Buckets(const HistogramSamples& samples) {
  std::vector<BucketTuple> out;
  for (auto it = samples.Iterator(); !it->Done(); it->Next()) {
    BucketTuple b;
    it->Get(&b.min, &b.max, &b.count);
    out.push_back(b);
  }
  return out;
}

// A fresh registry for each test means that a name used in one cannot clash in shape with the same
// name in another.
class HistogramTest : public testing::Test {
 protected:
  std::unique_ptr<StatisticsRecorder> recorder_ =
      StatisticsRecorder::CreateTemporaryForTesting();
};

// The cast is unchecked, so pass only bucketed histograms; linear and boolean ones qualify, sparse
// ones and the dummy do not.
const Histogram* AsHistogram(HistogramBase* h) {
  return static_cast<const Histogram*>(h);
}

// The bucket layouts every usage log carries; changing one changes the
// meaning of logs already collected.
TEST_F(HistogramTest, BucketRangesMatchGoldenTables) {
  // A layout with n buckets lists n + 1 boundaries, the last being kMax: 50 buckets give 51
  // entries, the boolean's 3 give 4. Exponential layouts move in steps of one until the growth
  // ratio calls for more, as from 12 to 14 in the first table.
  struct Case {
    const char* name;
    HistogramBase* histogram;
    std::vector<Sample> ranges;
  } cases[] = {
      {"exponential(1, 1000, 50)",
       Histogram::FactoryGet("Exp1000", 1, 1000, 50, 0),
       {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,   11,  12,
        14,  16,  18,  20,  23,  26,  29,  33,  37,  42,  47,   53,  60,
        67,  75,  84,  95,  107, 120, 135, 152, 171, 192, 216,  243, 273,
        307, 345, 388, 437, 492, 554, 623, 701, 789, 888, 1000, kMax}},
      {"custom counts (1, 10000, 50)",
       Histogram::FactoryGet("Counts10000", 1, 10000, 50, 0),
       {0,    1,    2,    3,    4,    5,     6,    7,    8,    10,   12,
        14,   17,   20,   24,   29,   34,    40,   48,   57,   68,   81,
        96,   114,  135,  160,  190,  226,   268,  318,  378,  449,  533,
        633,  752,  894,  1062, 1262, 1500,  1782, 2117, 2516, 2990, 3553,
        4222, 5017, 5961, 7083, 8416, 10000, kMax}},
      {"linear(1, 10, 11)",
       LinearHistogram::FactoryGet("Linear10", 1, 10, 11, 0),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kMax}},
      {"boolean", BooleanHistogram::FactoryGet("Bool", 0), {0, 1, 2, kMax}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(AsHistogram(c.histogram)->bucket_ranges().ranges(),
                ElementsAreArray(c.ranges));
  }

  UmaHistogramPercentage("Percent", 50);
  std::vector<Sample> percentage;
  // Runs to 101, not 100, because 101 starts the bucket for values past the range; with kMax that
  // makes 103 boundaries for 102 buckets.
  for (Sample i = 0; i <= 101; ++i) percentage.push_back(i);
  percentage.push_back(kMax);
  EXPECT_THAT(AsHistogram(StatisticsRecorder::FindHistogram("Percent"))
                  ->bucket_ranges()
                  .ranges(),
              ElementsAreArray(percentage));
}

TEST_F(HistogramTest, InspectConstructionArgumentsNormalisesOrRefuses) {
  // The want fields are checked for refused rows too, since normalising happens even then: (0, 1)
  // is refused only after its minimum has become 1. For (1, 10), 50 buckets shrink to 11: one
  // below 1, one each for 1 to 9, and one from 10 up.
  struct Case {
    Sample min, max;
    size_t buckets;
    bool ok;
    Sample want_min, want_max;
    size_t want_buckets;
  } cases[] = {
      {1, 100, 50, true, 1, 100, 50},
      {0, 100, 50, true, 1, 100, 50},  // min below 1 becomes 1
      {-7, 100, 50, true, 1, 100, 50},
      {1, kMax, 50, true, 1, kMax - 1, 50},  // max at the limit
      {1, 10, 50, true, 1, 10, 11},          // more buckets than values
      {1, 1000000, 20000, true, 1, 1000000, Histogram::kBucketCount_MAX},
      {5, 5, 10, false, 5, 5, 10},  // max not above min
      {10, 5, 10, false, 10, 5, 10},
      {0, 1, 10, false, 1, 1, 10},    // equal after normalising
      {1, 100, 2, false, 1, 100, 2},  // too few buckets
      {1, 100, 0, false, 1, 100, 0},
      // A negative count converted to size_t is refused, not cut down.
      {1, 100, static_cast<size_t>(-1), false, 1, 100, static_cast<size_t>(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.min << ", " << c.max << ", " << c.buckets);
    // The call rewrites its arguments in place, so it works on copies and leaves the row intact.
    Sample min = c.min, max = c.max;
    size_t buckets = c.buckets;
    EXPECT_EQ(
        Histogram::InspectConstructionArguments("x", &min, &max, &buckets),
        c.ok);
    EXPECT_EQ(min, c.want_min);
    EXPECT_EQ(max, c.want_max);
    EXPECT_EQ(buckets, c.want_buckets);
  }
}

TEST_F(HistogramTest, SamplesGoToTheLargestBoundaryNotAboveThem) {
  HistogramBase* h = Histogram::FactoryGet("Lookup", 1, 1000, 50, 0);
  // The boundaries around 13 are 12 and 14, so 13 counts under 12; likewise 999 falls in the
  // bucket from 888 to 1000. Anything below 1 goes to the first bucket and anything from 1000 up
  // to the last.
  struct Case {
    Sample value;
    Sample bucket_min;
  } cases[] = {
      {std::numeric_limits<int32_t>::min(), 0},
      {-1, 0},
      {0, 0},
      {1, 1},
      {12, 12},
      {13, 12},
      {14, 14},
      {999, 888},
      {1000, 1000},
      {1001, 1000},
      {kMax, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    size_t index = AsHistogram(h)->bucket_ranges().BucketIndex(c.value);
    // range(index) is the lower end of the bucket found, which is what the table lists.
    EXPECT_EQ(AsHistogram(h)->bucket_ranges().range(index), c.bucket_min);
  }
}

TEST_F(HistogramTest, FactoryReturnsOneObjectPerNameAndOrsFlags) {
  HistogramBase* first = Histogram::FactoryGet("Same", 1, 100, 10, 0);
  HistogramBase* again = Histogram::FactoryGet(
      "Same", 0, 100, 10, HistogramBase::kUmaTargetedHistogramFlag);
  EXPECT_EQ(first, again);  // min 0 normalises to the same arguments
  EXPECT_EQ(first->flags(), HistogramBase::kUmaTargetedHistogramFlag);
  // Asking again without flags must not clear those already set: flags are only ever added by a
  // lookup.
  Histogram::FactoryGet("Same", 1, 100, 10, 0);
  EXPECT_EQ(first->flags(), HistogramBase::kUmaTargetedHistogramFlag);
  EXPECT_EQ(StatisticsRecorder::FindHistogram("Same"), first);
}

// Refusals are logged at a rate for the whole process: a caller asks again
// with every sample.
TEST_F(HistogramTest, MismatchedOrBadArgumentsGiveADummyThatDropsSamples) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  // The limit on log lines outlives a single test, so the mock clock first moves a full interval
  // on; the first refusal below is then sure to be logged.
  env.AdvanceClock(internal::kRefusalLogInterval);  // Past earlier lines.
  // Optional so that the capture can be ended part way through the test.
  std::optional<base::test::ScopedLogCapture> log(std::in_place);
  HistogramBase* real = Histogram::FactoryGet("Shape", 1, 100, 10, 0);
  real->Add(5);
  LinearHistogram::FactoryGet("Flag", 1, 2, 3, 0);
  // All six refusals happen while this array is being built, at one mock time: the first writes a
  // line and the other five are only counted.
  struct Case {
    const char* what;
    HistogramBase* got;
  } cases[] = {
      {"other max", Histogram::FactoryGet("Shape", 1, 200, 10, 0)},
      {"other buckets", Histogram::FactoryGet("Shape", 1, 100, 11, 0)},
      {"other type", LinearHistogram::FactoryGet("Shape", 1, 100, 10, 0)},
      {"boolean over linear(1, 2, 3)", BooleanHistogram::FactoryGet("Flag", 0)},
      {"refused arguments", Histogram::FactoryGet("Bad", 10, 5, 10, 0)},
      {"negative buckets",
       Histogram::FactoryGet("Bad2", 1, 100, static_cast<size_t>(-3), 0)},
  };
  auto error_lines = [&] {
    int lines = 0;
    for (const auto& record : log->records()) {
      if (record.severity == logging::LOGGING_ERROR) ++lines;
    }
    return lines;
  };
  EXPECT_EQ(error_lines(), 1);
  env.AdvanceClock(internal::kRefusalLogInterval);
  // The seventh refusal comes after the interval has passed, so it is logged and reports the five
  // that were held back.
  SparseHistogram::FactoryGet("Shape", 0);
  EXPECT_EQ(error_lines(), 2);
  EXPECT_TRUE(log->Contains(logging::LOGGING_ERROR,
                            "Histogram Shape exists as HISTOGRAM, not "
                            "SPARSE_HISTOGRAM; these samples are dropped (5 "
                            "more since the last line)"));
  // Ends the capture. error_lines reads through this object and must not be called from here on.
  log.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, DummyHistogram::GetInstance());
    c.got->Add(5);
    EXPECT_EQ(c.got->SnapshotSamples()->TotalCount(), 0);
  }
  // The sample of 5 added at the start is still the only one, so nothing sent to the dummies
  // leaked into the real histogram.
  EXPECT_EQ(real->SnapshotSamples()->TotalCount(), 1);
  // A refused request leaves its name unregistered, free for a later valid one.
  EXPECT_EQ(StatisticsRecorder::FindHistogram("Bad"), nullptr);
}

TEST_F(HistogramTest, AddClampsValuesAndIgnoresCountsBelowOne) {
  HistogramBase* h = Histogram::FactoryGet("Clamp", 1, 100, 10, 0);
  h->Add(-20);
  h->AddCount(kMax, 2);
  h->AddCount(50, 0);
  h->AddCount(50, -4);
  std::unique_ptr<HistogramSamples> s = h->SnapshotSamples();
  EXPECT_EQ(s->TotalCount(), 3);
  // -20 is clamped to 0 and adds nothing; each kMax is clamped to kMax - 1. The widening matters,
  // as the product, 4294967292, does not fit in 32 bits.
  EXPECT_EQ(s->sum(), 2 * static_cast<int64_t>(kMax - 1));
  EXPECT_THAT(Buckets(*s),
              ElementsAre(BucketTuple{0, 1, 1}, BucketTuple{100, kMax, 2}));
}

TEST_F(HistogramTest, TimesAreWholeUnitsAndSaturate) {
  HistogramBase* ms =
      Histogram::FactoryTimeGet("Ms", Milliseconds(1), Seconds(10), 50, 0);
  HistogramBase* us = Histogram::FactoryMicrosecondsTimeGet(
      "Us", Microseconds(1), Seconds(1), 50, 0);
  // Ten hours are 36000000000 microseconds, far above the largest sample, so that row saturates.
  // The sum shows the exact value recorded, which a bucket count would hide.
  struct Case {
    HistogramBase* histogram;
    bool micros;
    TimeDelta time;
    int64_t sum;
  } cases[] = {
      {ms, false, Microseconds(1999), 1},       // truncated to 1 ms
      {ms, false, Milliseconds(-5), 0},         // clamped to 0
      {ms, false, TimeDelta::Max(), kMax - 1},  // saturates, never wraps
      {us, true, Microseconds(1999), 1999},    {us, true, Hours(10), kMax - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // The rows share two histograms, so what earlier rows left is thrown away first and the sum
    // below belongs to this row alone.
    c.histogram->SnapshotDelta();
    if (c.micros) {
      c.histogram->AddTimeMicrosecondsGranularity(c.time);
    } else {
      c.histogram->AddTime(c.time);
    }
    EXPECT_EQ(c.histogram->SnapshotDelta()->sum(), c.sum);
  }
}

TEST_F(HistogramTest, IteratorYieldsNonEmptyBucketsAscending) {
  HistogramBase* h = LinearHistogram::FactoryGet("Iter", 1, 10, 11, 0);
  // The values are added out of order, 7, 2, 10, so the ascending result cannot come from
  // insertion order.
  h->AddCount(7, 3);
  h->Add(2);
  h->Add(10);
  EXPECT_THAT(Buckets(*h->SnapshotSamples()),
              ElementsAre(BucketTuple{2, 3, 1}, BucketTuple{7, 8, 3},
                          BucketTuple{10, kMax, 1}));
}

TEST_F(HistogramTest, DeltasHandOutEachSampleOnce) {
  HistogramBase* h = Histogram::FactoryGet("Delta", 1, 1000, 50, 0);
  h->AddCount(3, 2);
  std::unique_ptr<HistogramSamples> first = h->SnapshotDelta();
  EXPECT_EQ(first->TotalCount(), 2);
  EXPECT_EQ(first->sum(), 6);

  // The first delta took everything, so one taken straight after it is empty.
  EXPECT_EQ(h->SnapshotDelta()->TotalCount(), 0);

  h->Add(500);
  std::unique_ptr<HistogramSamples> second = h->SnapshotDelta();
  // Only the bucket holding 500 appears; the two samples of 3 left with the first delta.
  EXPECT_THAT(Buckets(*second), ElementsAre(BucketTuple{492, 554, 1}));
  EXPECT_EQ(second->sum(), 500);

  // The whole history stays visible to SnapshotSamples.
  std::unique_ptr<HistogramSamples> all = h->SnapshotSamples();
  EXPECT_EQ(all->TotalCount(), 3);
  EXPECT_EQ(all->sum(), 506);
}

// A delta taken in two steps is handed out only once it is marked; adds
// made between the steps stay for the next delta.
TEST_F(HistogramTest, UnloggedSamplesStayUntilMarked) {
  // Both kinds of store must keep the same promise, so each runs the same steps.
  struct Case {
    const char* name;
    HistogramBase* histogram;
  } cases[] = {
      {"bucketed", Histogram::FactoryGet("TwoStepExp", 1, 1000, 50, 0)},
      {"sparse", SparseHistogram::FactoryGet("TwoStepSparse", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistogramBase* h = c.histogram;
    h->AddCount(3, 2);
    // Moves the two samples of 3 into the logged part, so the checks below start with some history
    // already handed out.
    h->SnapshotDelta();
    h->Add(500);

    // Left unmarked, the samples are still the next delta's.
    std::unique_ptr<HistogramSamples> left = h->SnapshotUnloggedSamples();
    EXPECT_EQ(left->TotalCount(), 1);
    EXPECT_EQ(left->sum(), 500);
    // A second look still finds the sample, which shows that taking the snapshot did not use it
    // up.
    EXPECT_EQ(h->SnapshotUnloggedSamples()->TotalCount(), 1);

    // Marked, they are gone from the deltas but not from the history; an
    // add after the snapshot stays unlogged.
    std::unique_ptr<HistogramSamples> taken = h->SnapshotUnloggedSamples();
    h->Add(3);
    // Marks exactly what the snapshot holds. Marking whatever is present now would lose the 3
    // added one line earlier.
    h->MarkSamplesAsLogged(*taken);
    std::unique_ptr<HistogramSamples> next = h->SnapshotDelta();
    EXPECT_EQ(next->TotalCount(), 1);
    EXPECT_EQ(next->GetCount(3), 1);
    EXPECT_EQ(next->sum(), 3);
    std::unique_ptr<HistogramSamples> all = h->SnapshotSamples();
    // Two samples of 3, one of 500 and the late 3 make 4 samples with a sum of 509.
    EXPECT_EQ(all->TotalCount(), 4);
    EXPECT_EQ(all->sum(), 509);
  }
}

// Adds from several threads race with a thread taking deltas (at once, or
// in two steps); every sample must land in exactly one delta.
TEST_F(HistogramTest, ConcurrentAddsRacingDeltasLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kAddsPerThread = 20000;
  struct Case {
    const char* name;
    HistogramBase* histogram;
    bool two_steps;
  } cases[] = {
      {"bucketed", Histogram::FactoryGet("RaceExp", 1, 1000, 50, 0), false},
      {"sparse", SparseHistogram::FactoryGet("RaceSparse", 0), false},
      {"bucketed, two steps",
       Histogram::FactoryGet("RaceExp2", 1, 1000, 50, 0), true},
      {"sparse, two steps", SparseHistogram::FactoryGet("RaceSparse2", 0),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistogramBase* h = c.histogram;
    // The two-step form is only right with a single collector: two of them could both read the
    // same unlogged samples before either had marked them. Here the main thread alone calls it.
    const auto delta = [&c, h] {
      if (!c.two_steps) return h->SnapshotDelta();
      std::unique_ptr<HistogramSamples> samples = h->SnapshotUnloggedSamples();
      h->MarkSamplesAsLogged(*samples);
      return samples;
    };
    // Starts at the full count before any thread exists, so the collecting loop cannot see 0 too
    // early.
    std::atomic<int> running{kThreads};
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
      // Values run from 0 to 1499; in the bucketed histograms those from 1000 up share the last
      // bucket, while sparse ones get a key for each.
      adders.emplace_back([h, &running] {
        // Values spread over buckets, new sparse keys keep appearing.
        for (int i = 0; i < kAddsPerThread; ++i) h->Add(i % 1500);
        // Comes after this thread's last add, so a count of 0 means that every add has been made.
        running.fetch_sub(1);
      });
    }
    std::unique_ptr<HistogramSamples> collected = delta();
    while (running.load() > 0) collected->Add(*delta());
    for (std::thread& t : adders) t.join();
    // Samples added after the loop's last delta but before it saw 0 are still unlogged, so one
    // more delta is needed. It is taken after the joins, when nothing can race with it.
    collected->Add(*delta());

    // Computed separately from the histogram: each thread makes 13 full rounds of 0 to 1499 and
    // then 0 to 499, which comes to 14740000.
    int64_t per_thread_sum = 0;
    for (int i = 0; i < kAddsPerThread; ++i) per_thread_sum += i % 1500;
    EXPECT_EQ(collected->TotalCount(), kThreads * kAddsPerThread);
    EXPECT_EQ(collected->sum(), kThreads * per_thread_sum);
    // Bucket by bucket, the deltas add up to the full history.
    EXPECT_EQ(Buckets(*collected), Buckets(*h->SnapshotSamples()));
  }
}

}  // namespace
}  // namespace base
