/*
 * Checks the recording helpers from outside: each is called once, then the histogram is fetched
 * from the registry by name and its type, shape, flags and count are compared. The table mixes
 * direct function calls with macro calls, so both ways in are exercised. A second test feeds
 * shapes that cannot be built and expects the registry to stay empty.
 */
#include "base/metrics/histogram_functions.h"

#include <functional>
#include <limits>
#include <memory>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_macros.h"
#include "base/metrics/statistics_recorder.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Each helper must make the histogram shape the logs expect and mark it
// for upload.
TEST(HistogramFunctionsTest, HelpersMakeTheirDocumentedShapes) {
  // The temporary registry keeps these names apart from those of other tests and has to live until
  // the last lookup.
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  constexpr int32_t kTargeted = HistogramBase::kUmaTargetedHistogramFlag;
  constexpr int32_t kStability = HistogramBase::kUmaStabilityHistogramFlag;
  struct Case {
    const char* name;
    // Recording is held back in a callable so that it runs inside the loop, under the trace that
    // names its row.
    std::function<void()> record;
    HistogramType type;
    int min, max;
    size_t buckets;
    // Compared for equality, so a stray extra flag fails as well as a missing one.
    int32_t flags;
  } cases[] = {
      {"C100", [] { UmaHistogramCounts100("C100", 1); }, HISTOGRAM, 1, 100, 50,
       kTargeted},
      {"C1000", [] { UMA_HISTOGRAM_COUNTS_1000("C1000", 1); }, HISTOGRAM, 1,
       1000, 50, kTargeted},
      {"C10000", [] { UmaHistogramCounts10000("C10000", 1); }, HISTOGRAM, 1,
       10000, 50, kTargeted},
      {"C100000", [] { UMA_HISTOGRAM_COUNTS_100000("C100000", 1); }, HISTOGRAM,
       1, 100000, 50, kTargeted},
      {"C1M", [] { UmaHistogramCounts1M("C1M", 1); }, HISTOGRAM, 1, 1000000, 50,
       kTargeted},
      {"Custom", [] { UMA_HISTOGRAM_CUSTOM_COUNTS("Custom", 1, 0, 15000, 30); },
       HISTOGRAM, 1, 15000, 30, kTargeted},
      {"Times", [] { UmaHistogramTimes("Times", Milliseconds(3)); }, HISTOGRAM,
       1, 10000, 50, kTargeted},
      {"Medium", [] { UMA_HISTOGRAM_MEDIUM_TIMES("Medium", Seconds(1)); },
       HISTOGRAM, 10, 180000, 50, kTargeted},
      {"Long", [] { UMA_HISTOGRAM_LONG_TIMES("Long", Minutes(1)); }, HISTOGRAM,
       1, 3600000, 50, kTargeted},
      {"CustomT",
       [] {
         // The minimum of 0 ms is raised to 1, which is why the row expects 1 to 15000.
         UMA_HISTOGRAM_CUSTOM_TIMES("CustomT", Milliseconds(5), Milliseconds(0),
                                    Seconds(15), 30);
       },
       HISTOGRAM, 1, 15000, 30, kTargeted},
      {"Micros",
       [] {
         UmaHistogramCustomMicrosecondsTimes("Micros", Microseconds(20),
                                             Microseconds(1), Seconds(1), 50);
       },
       HISTOGRAM, 1, 1000000, 50, kTargeted},
      {"Enum", [] { UmaHistogramEnumeration("Enum", 3, 11); }, LINEAR_HISTOGRAM,
       1, 11, 12, kTargeted},
      {"Bool", [] { UMA_HISTOGRAM_BOOLEAN("Bool", true); }, BOOLEAN_HISTOGRAM,
       1, 2, 3, kTargeted},
      {"Pct", [] { UmaHistogramPercentage("Pct", 100); }, LINEAR_HISTOGRAM, 1,
       101, 102, kTargeted},
      {"StabEnum",
       [] { UMA_STABILITY_HISTOGRAM_ENUMERATION("StabEnum", 16, 32); },
       LINEAR_HISTOGRAM, 1, 32, 33, kStability},
      {"StabBool", [] { UMA_STABILITY_HISTOGRAM_BOOLEAN("StabBool", true); },
       BOOLEAN_HISTOGRAM, 1, 2, 3, kStability},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.record();
    HistogramBase* h = StatisticsRecorder::FindHistogram(c.name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetHistogramType(), c.type);
    // The arguments are the normalised ones: "Custom" asks for a minimum of 0 and is matched here
    // with 1.
    EXPECT_TRUE(h->HasConstructionArguments(c.min, c.max, c.buckets));
    EXPECT_EQ(h->flags(), c.flags);
    EXPECT_EQ(h->SnapshotSamples()->TotalCount(), 1);
  }

  // Sparse histograms take no minimum, maximum or bucket count, so this one stands outside the
  // table. The key -9 must survive as it is, not be clamped to 0.
  UMA_HISTOGRAM_SPARSE("Sparse", -9);
  HistogramBase* sparse = StatisticsRecorder::FindHistogram("Sparse");
  ASSERT_NE(sparse, nullptr);
  EXPECT_EQ(sparse->GetHistogramType(), SPARSE_HISTOGRAM);
  EXPECT_EQ(sparse->SnapshotSamples()->GetCount(-9), 1);
}

TEST(HistogramFunctionsTest, BadExternalShapesAreDroppedNotFatal) {
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  UmaHistogramCustomCounts("NegBuckets", 1, 1, 100, -5);
  // A boundary of 1 makes minimum and maximum both 1, and a maximum must lie above the minimum.
  UmaHistogramEnumeration("NoValues", 0, 1);
  UmaHistogramEnumeration("HugeBoundary", 0, std::numeric_limits<int>::max());
  // Getting here shows that the adds on refused histograms did not crash; the empty list shows
  // that nothing was registered for them.
  EXPECT_TRUE(StatisticsRecorder::GetHistograms().empty());
}

}  // namespace
}  // namespace base
