// One-line recording into histograms marked for the usage-metrics log
// (kUmaTargetedHistogramFlag). Each call finds or makes the histogram by
// name, so names may be built at run time.
//
// Shapes (minimum, maximum, buckets):
//   Counts100 .. Counts1M   exponential (1, N, 50)
//   time helpers            exponential over milliseconds or microseconds
//   Enumeration             linear (1, boundary, boundary + 1), values
//                           0 to boundary - 1
//   Boolean                 linear (1, 2, 3)
//   Percentage              linear (1, 101, 102), values 0 to 100

#ifndef BASE_METRICS_HISTOGRAM_FUNCTIONS_H_
#define BASE_METRICS_HISTOGRAM_FUNCTIONS_H_

#include <string_view>

#include "base/metrics/histogram_base.h"
#include "base/time/time.h"

namespace base {

void UmaHistogramCustomCounts(std::string_view name, int sample, int min,
                              int max, int buckets);
void UmaHistogramCounts100(std::string_view name, int sample);
void UmaHistogramCounts1000(std::string_view name, int sample);
void UmaHistogramCounts10000(std::string_view name, int sample);
void UmaHistogramCounts100000(std::string_view name, int sample);
void UmaHistogramCounts1M(std::string_view name, int sample);

// Times in whole milliseconds: Times (1 ms, 10 s, 50), MediumTimes
// (10 ms, 3 min, 50), LongTimes (1 ms, 1 h, 50), or custom bounds.
void UmaHistogramTimes(std::string_view name, TimeDelta sample);
void UmaHistogramMediumTimes(std::string_view name, TimeDelta sample);
void UmaHistogramLongTimes(std::string_view name, TimeDelta sample);
void UmaHistogramCustomTimes(std::string_view name, TimeDelta sample,
                             TimeDelta min, TimeDelta max, int buckets);
// Times in microseconds, for durations well under a millisecond.
void UmaHistogramCustomMicrosecondsTimes(std::string_view name,
                                         TimeDelta sample, TimeDelta min,
                                         TimeDelta max, int buckets);

void UmaHistogramEnumeration(std::string_view name, int sample,
                             int exclusive_max);
void UmaHistogramBoolean(std::string_view name, bool sample);
void UmaHistogramPercentage(std::string_view name, int percent);
void UmaHistogramSparse(std::string_view name, int sample);

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_FUNCTIONS_H_
