// Macro forms of the recording helpers of histogram_functions.h, with the
// same shapes and the kUmaTargetedHistogramFlag; the stability forms add
// kUmaStabilityHistogramFlag. They look the histogram up on every pass
// rather than caching it, so they keep working across the temporary
// registries that tests make.

#ifndef BASE_METRICS_HISTOGRAM_MACROS_H_
#define BASE_METRICS_HISTOGRAM_MACROS_H_

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_functions.h"

// The ::base:: prefix lets these macros expand correctly inside any namespace, and the sample
// expression is evaluated once, as a function argument.
#define UMA_HISTOGRAM_COUNTS_100(name, sample) \
  ::base::UmaHistogramCounts100(name, sample)
#define UMA_HISTOGRAM_COUNTS_1000(name, sample) \
  ::base::UmaHistogramCounts1000(name, sample)
#define UMA_HISTOGRAM_COUNTS_10000(name, sample) \
  ::base::UmaHistogramCounts10000(name, sample)
#define UMA_HISTOGRAM_COUNTS_100000(name, sample) \
  ::base::UmaHistogramCounts100000(name, sample)
#define UMA_HISTOGRAM_COUNTS_1M(name, sample) \
  ::base::UmaHistogramCounts1M(name, sample)
// The bucket count passes through int, so a negative one reaches the helper with its sign and is
// refused there.
#define UMA_HISTOGRAM_CUSTOM_COUNTS(name, sample, min, max, bucket_count) \
  ::base::UmaHistogramCustomCounts(name, sample, min, max, bucket_count)
#define UMA_HISTOGRAM_TIMES(name, sample) \
  ::base::UmaHistogramTimes(name, sample)
#define UMA_HISTOGRAM_MEDIUM_TIMES(name, sample) \
  ::base::UmaHistogramMediumTimes(name, sample)
#define UMA_HISTOGRAM_LONG_TIMES(name, sample) \
  ::base::UmaHistogramLongTimes(name, sample)
#define UMA_HISTOGRAM_CUSTOM_TIMES(name, sample, min, max, bucket_count) \
  ::base::UmaHistogramCustomTimes(name, sample, min, max, bucket_count)
// Minimum and maximum are TimeDelta values like the sample, not plain numbers of microseconds.
#define UMA_HISTOGRAM_CUSTOM_MICROSECONDS_TIMES(name, sample, min, max, \
                                                bucket_count)           \
  ::base::UmaHistogramCustomMicrosecondsTimes(name, sample, min, max,   \
                                              bucket_count)
// The casts let callers pass scoped enum values, which do not convert to int by themselves. The
// boundary is one past the largest value to be recorded.
#define UMA_HISTOGRAM_ENUMERATION(name, sample, boundary)         \
  ::base::UmaHistogramEnumeration(name, static_cast<int>(sample), \
                                  static_cast<int>(boundary))
#define UMA_HISTOGRAM_BOOLEAN(name, sample) \
  ::base::UmaHistogramBoolean(name, sample)
#define UMA_HISTOGRAM_PERCENTAGE(name, percent) \
  ::base::UmaHistogramPercentage(name, percent)
#define UMA_HISTOGRAM_SPARSE(name, sample) \
  ::base::UmaHistogramSparse(name, sample)

// Goes straight to the factory because the plain helper offers no way to choose the flags. A
// boundary of 32 gives the shape (1, 32, 33). The boundary expression is expanded twice, so it
// must have no side effects; the sample is expanded once.
#define UMA_STABILITY_HISTOGRAM_ENUMERATION(name, sample, boundary)           \
  ::base::LinearHistogram::FactoryGet(                                        \
      name, 1, static_cast<int>(boundary), static_cast<size_t>(boundary) + 1, \
      ::base::HistogramBase::kUmaStabilityHistogramFlag)                      \
      ->Add(static_cast<int>(sample))
// The stability flag is passed alone because it already contains the targeted bit.
#define UMA_STABILITY_HISTOGRAM_BOOLEAN(name, sample)          \
  ::base::BooleanHistogram::FactoryGet(                        \
      name, ::base::HistogramBase::kUmaStabilityHistogramFlag) \
      ->AddBoolean(sample)

#endif  // BASE_METRICS_HISTOGRAM_MACROS_H_
