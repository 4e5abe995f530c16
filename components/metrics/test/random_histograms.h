// Histograms as other processes may fill them, for tests of what a usage
// log takes: every bucket with a random count, which compresses worst.

#ifndef COMPONENTS_METRICS_TEST_RANDOM_HISTOGRAMS_H_
#define COMPONENTS_METRICS_TEST_RANDOM_HISTOGRAMS_H_

#include <cstdint>
#include <random>
#include <string>

#include "base/metrics/histogram_base.h"

namespace ondrel {

// A linear histogram of 1,000 buckets, one per value 0 to 999, with
// |flags|.
base::HistogramBase* ThousandBucketHistogram(const std::string& name,
                                             int32_t flags);

// Adds a random count (1 to 1,000,000) to each of the values 0 to 999;
// returns their sum.
int64_t AddRandomCounts(base::HistogramBase* histogram, std::mt19937* random);

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_TEST_RANDOM_HISTOGRAMS_H_
