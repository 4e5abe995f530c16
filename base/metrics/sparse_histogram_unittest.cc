/*
 * Checks that sparse histograms keep exact values, even at the integer limit, and refuse a name
 * held by another type.
 */
#include "base/metrics/sparse_histogram.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(SparseHistogramTest, KeepsOneBucketPerValueUnclamped) {
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  HistogramBase* h = SparseHistogram::FactoryGet("Sparse", 0);
  EXPECT_EQ(SparseHistogram::FactoryGet("Sparse", 0), h);
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  h->AddCount(kMax, 2);
  h->Add(-3);
  h->Add(700);
  // Ignored, so 700 keeps its count of 1.
  h->AddCount(700, 0);

  // Listed in ascending order of value, as the map iterates, not in the order added. The upper
  // edge is 64-bit because kMax + 1 does not fit in 32 bits.
  struct Bucket {
    int32_t min;
    int64_t max;
    int32_t count;
  } want[] = {{-3, -2, 1}, {700, 701, 1}, {kMax, int64_t{kMax} + 1, 2}};
  std::unique_ptr<HistogramSamples> s = h->SnapshotSamples();
  auto it = s->Iterator();
  for (const Bucket& b : want) {
    ASSERT_FALSE(it->Done());
    int32_t min, count;
    int64_t max;
    it->Get(&min, &max, &count);
    EXPECT_EQ(min, b.min);
    EXPECT_EQ(max, b.max);
    EXPECT_EQ(count, b.count);
    it->Next();
  }
  EXPECT_TRUE(it->Done());
  // This is 4294967294 - 3 + 700 = 4294967991, which a 32-bit sum could not hold.
  EXPECT_EQ(s->sum(), 2 * int64_t{kMax} - 3 + 700);
  // 701 is the exclusive upper edge of the bucket for 700, so it has no samples.
  EXPECT_EQ(s->GetCount(701), 0);
}

TEST(SparseHistogramTest, NameOfAnotherTypeGivesTheDummy) {
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  Histogram::FactoryGet("Taken", 1, 10, 5, 0);
  EXPECT_EQ(SparseHistogram::FactoryGet("Taken", 0),
            DummyHistogram::GetInstance());
}

}  // namespace
}  // namespace base
