/*
 * Records one sample per call into a histogram that is found or made by name and marked with
 * kFlags. The fixed-range helpers only supply bounds: counts end in UmaHistogramCustomCounts,
 * millisecond times in UmaHistogramCustomTimes and percentages in UmaHistogramEnumeration. Those
 * functions turn their arguments into a factory request and add the sample to whatever comes back.
 * No histogram pointer is kept between calls, so each call pays for a lookup.
 */
#include "base/metrics/histogram_functions.h"

#include "base/metrics/histogram.h"
#include "base/metrics/sparse_histogram.h"

namespace base {
namespace {

constexpr int32_t kFlags = HistogramBase::kUmaTargetedHistogramFlag;
constexpr int kCountsBuckets = 50;

// A negative bucket count is refused by the factory, not wrapped around.
size_t BucketCount(int buckets) {
  // A bare cast would turn -5 into a number near the top of size_t; 0 is below the fewest buckets
  // a histogram can have.
  return buckets < 0 ? 0 : static_cast<size_t>(buckets);
}

}  // namespace

void UmaHistogramCustomCounts(std::string_view name, int sample, int min,
                              int max, int buckets) {
  // The result is used without a null check because a refused or mismatched request yields a dummy
  // histogram that drops the sample.
  Histogram::FactoryGet(name, min, max, BucketCount(buckets), kFlags)
      ->Add(sample);
}

void UmaHistogramCounts100(std::string_view name, int sample) {
  UmaHistogramCustomCounts(name, sample, 1, 100, kCountsBuckets);
}

void UmaHistogramCounts1000(std::string_view name, int sample) {
  UmaHistogramCustomCounts(name, sample, 1, 1000, kCountsBuckets);
}

void UmaHistogramCounts10000(std::string_view name, int sample) {
  UmaHistogramCustomCounts(name, sample, 1, 10000, kCountsBuckets);
}

void UmaHistogramCounts100000(std::string_view name, int sample) {
  UmaHistogramCustomCounts(name, sample, 1, 100000, kCountsBuckets);
}

void UmaHistogramCounts1M(std::string_view name, int sample) {
  UmaHistogramCustomCounts(name, sample, 1, 1000000, kCountsBuckets);
}

void UmaHistogramTimes(std::string_view name, TimeDelta sample) {
  UmaHistogramCustomTimes(name, sample, Milliseconds(1), Seconds(10),
                          kCountsBuckets);
}

void UmaHistogramMediumTimes(std::string_view name, TimeDelta sample) {
  UmaHistogramCustomTimes(name, sample, Milliseconds(10), Minutes(3),
                          kCountsBuckets);
}

void UmaHistogramLongTimes(std::string_view name, TimeDelta sample) {
  UmaHistogramCustomTimes(name, sample, Milliseconds(1), Hours(1),
                          kCountsBuckets);
}

void UmaHistogramCustomTimes(std::string_view name, TimeDelta sample,
                             TimeDelta min, TimeDelta max, int buckets) {
  // AddTime records whole milliseconds, so 1999 microseconds counts as 1.
  Histogram::FactoryTimeGet(name, min, max, BucketCount(buckets), kFlags)
      ->AddTime(sample);
}

void UmaHistogramCustomMicrosecondsTimes(std::string_view name,
                                         TimeDelta sample, TimeDelta min,
                                         TimeDelta max, int buckets) {
  // Factory and add must both be the microsecond forms, or the sample would be in another unit
  // than the buckets.
  Histogram::FactoryMicrosecondsTimeGet(name, min, max, BucketCount(buckets),
                                        kFlags)
      ->AddTimeMicrosecondsGranularity(sample);
}

void UmaHistogramEnumeration(std::string_view name, int sample,
                             int exclusive_max) {
  // Computed in 64 bits: a boundary of INT32_MAX is normalised, not
  // overflowed.
  int64_t buckets = static_cast<int64_t>(exclusive_max) + 1;
  // A boundary of 11 asks for 12 buckets: 0, one each for 1 to 10, and one for 11 and above.
  LinearHistogram::FactoryGet(name, 1, exclusive_max,
                              buckets < 0 ? 0 : static_cast<size_t>(buckets),
                              kFlags)
      ->Add(sample);
}

void UmaHistogramBoolean(std::string_view name, bool sample) {
  BooleanHistogram::FactoryGet(name, kFlags)->AddBoolean(sample);
}

void UmaHistogramPercentage(std::string_view name, int percent) {
  // The boundary is exclusive, so 101 gives 100 its own bucket and leaves larger values to the
  // last one.
  UmaHistogramEnumeration(name, percent, 101);
}

void UmaHistogramSparse(std::string_view name, int sample) {
  SparseHistogram::FactoryGet(name, kFlags)->Add(sample);
}

}  // namespace base
