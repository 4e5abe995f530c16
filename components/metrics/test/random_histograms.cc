/*
 * Makes a linear histogram with one bucket per value and fills it with random counts.
 */
#include "components/metrics/test/random_histograms.h"

#include "base/metrics/histogram.h"

namespace ondrel {

base::HistogramBase* ThousandBucketHistogram(const std::string& name,
                                             int32_t flags) {
  // Bucket 0 is the underflow bucket, 1 to 998 are one value wide, and the last takes 999 and
  // above.
  return base::LinearHistogram::FactoryGet(name, 1, 999, 1000, flags);
}

int64_t AddRandomCounts(base::HistogramBase* histogram, std::mt19937* random) {
  std::uniform_int_distribution<int> count(1, 1000000);
  int64_t sum = 0;
  for (int value = 0; value < 1000; ++value) {
    const int n = count(*random);
    histogram->AddCount(value, n);
    sum += n;
  }
  return sum;
}

}  // namespace ondrel
