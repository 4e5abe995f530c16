/*
 * Builds bucketed histograms and records samples into them. The public factories all lead to
 * FactoryGetOfType, which normalises the arguments, looks the name up, and only if nothing is
 * found computes the boundaries and registers a new object. The type and arguments are then
 * checked against whatever histogram the name has, and a mismatch yields the shared dummy.
 * Boundaries are fixed before construction and shared by the logged and unlogged sample stores,
 * and AddCount touches only the unlogged one.
 */
#include "base/metrics/histogram.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/statistics_recorder.h"

namespace base {

// static
HistogramBase* Histogram::FactoryGet(std::string_view name, Sample minimum,
                                     Sample maximum, size_t bucket_count,
                                     int32_t flags) {
  return FactoryGetOfType(name, HISTOGRAM, minimum, maximum, bucket_count,
                          flags);
}

// static
HistogramBase* Histogram::FactoryTimeGet(std::string_view name,
                                         TimeDelta minimum, TimeDelta maximum,
                                         size_t bucket_count, int32_t flags) {
  return FactoryGet(name, SaturatedSample(minimum.InMilliseconds()),
                    SaturatedSample(maximum.InMilliseconds()), bucket_count,
                    flags);
}

// static
HistogramBase* Histogram::FactoryMicrosecondsTimeGet(std::string_view name,
                                                     TimeDelta minimum,
                                                     TimeDelta maximum,
                                                     size_t bucket_count,
                                                     int32_t flags) {
  // Microseconds soon outgrow a 32-bit sample: a maximum of one hour is 3,600,000,000, which
  // saturates to 2,147,483,647 and is then lowered by one during normalisation.
  return FactoryGet(name, SaturatedSample(minimum.InMicroseconds()),
                    SaturatedSample(maximum.InMicroseconds()), bucket_count,
                    flags);
}

// static
bool Histogram::InspectConstructionArguments(std::string_view name,
                                             Sample* minimum, Sample* maximum,
                                             size_t* bucket_count) {
  if (*minimum < 1) *minimum = 1;
  if (*maximum >= kSampleType_MAX) *maximum = kSampleType_MAX - 1;
  // Tested after the two adjustments, so minimum 0 with maximum 1 is refused as 1 and 1. Past this
  // point maximum exceeds minimum and both are positive, so their difference cannot overflow.
  if (*maximum <= *minimum || *bucket_count < 3 ||
      *bucket_count > static_cast<size_t>(kSampleType_MAX)) {
    VLOG(1) << "Histogram " << name << " refuses min " << *minimum << ", max "
            << *maximum << ", buckets " << *bucket_count;
    return false;
  }
  // More buckets than distinct values would leave some empty forever.
  size_t most = static_cast<size_t>(*maximum - *minimum) + 2;
  *bucket_count = std::min({*bucket_count, most, kBucketCount_MAX});
  // With 1, 10 and 50 buckets, the cut leaves 11. It never goes below 3, because maximum - minimum
  // is at least 1; the linear boundaries divide by bucket_count - 2 and depend on that.
  return true;
}

// static
void Histogram::InitializeBucketRanges(Sample minimum, Sample maximum,
                                       BucketRanges* ranges) {
  const size_t bucket_count = ranges->bucket_count();
  const double log_max = std::log(static_cast<double>(maximum));
  ranges->set_range(0, 0);
  ranges->set_range(bucket_count, kSampleType_MAX);
  Sample current = minimum;
  ranges->set_range(1, current);
  // The step is recomputed from each rounded boundary, so rounding errors do not build up. For 1
  // to 100 in 5 buckets the boundaries are 0, 1, 5, 22, 100 and kSampleType_MAX; the last pass
  // divides by 1 and lands on the maximum.
  for (size_t i = 2; i < bucket_count; ++i) {
    double log_current = std::log(static_cast<double>(current));
    double log_ratio = (log_max - log_current) / (bucket_count - i);
    double next = std::round(std::exp(log_current + log_ratio));
    // Small steps can round back to the same value: from 1 towards 10 in 11 buckets, 1.29 rounds
    // to 1, so 2 is taken. This keeps the boundaries strictly rising.
    current = next > current ? static_cast<Sample>(next) : current + 1;
    ranges->set_range(i, current);
  }
}

// static
HistogramBase* Histogram::FactoryGetOfType(std::string_view name,
                                           HistogramType type, Sample minimum,
                                           Sample maximum, size_t bucket_count,
                                           int32_t flags) {
  size_t held_back = 0;
  // Normalising comes before the lookup because histograms store normalised arguments. A repeated
  // call with minimum 0 thus still matches the histogram it made with 1.
  if (!InspectConstructionArguments(name, &minimum, &maximum, &bucket_count)) {
    if (internal::ShouldLogRefusal(&held_back)) {
      LOG(ERROR) << "Histogram " << name
                 << " has bad construction arguments; its samples are dropped"
                 << LogRateLimiter::HeldBack(held_back);
    }
    return DummyHistogram::GetInstance();
  }
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
  if (!histogram) {
    auto ranges = std::make_shared<BucketRanges>(bucket_count + 1);
    std::unique_ptr<Histogram> created;
    if (type == HISTOGRAM) {
      InitializeBucketRanges(minimum, maximum, ranges.get());
      created.reset(new Histogram(name, minimum, maximum, std::move(ranges)));
    } else {
      LinearHistogram::InitializeBucketRanges(minimum, maximum, ranges.get());
      if (type == BOOLEAN_HISTOGRAM) {
        created.reset(
            new BooleanHistogram(name, minimum, maximum, std::move(ranges)));
      } else {
        created.reset(
            new LinearHistogram(name, minimum, maximum, std::move(ranges)));
      }
    }
    // Another thread may register the name after the lookup above, so the result need not be the
    // object just built. The check below therefore runs for new histograms too.
    histogram =
        StatisticsRecorder::RegisterOrDeleteDuplicate(std::move(created));
  }
  // The type is compared as well, since a sparse histogram accepts any arguments.
  if (histogram->GetHistogramType() != type ||
      !histogram->HasConstructionArguments(minimum, maximum, bucket_count)) {
    if (internal::ShouldLogRefusal(&held_back)) {
      LOG(ERROR) << "Histogram " << name << " exists as "
                 << HistogramTypeToString(histogram->GetHistogramType())
                 << " with other arguments than " << HistogramTypeToString(type)
                 << " (" << minimum << ", " << maximum << ", " << bucket_count
                 << "); these samples are dropped"
                 << LogRateLimiter::HeldBack(held_back);
    }
    return DummyHistogram::GetInstance();
  }
  // Reached only on a match, so a refused call leaves the existing flags alone.
  histogram->SetFlags(flags);
  return histogram;
}

// The sample stores are built from the member, as the parameter has been moved from by then;
// bucket_ranges_ must stay declared before them.
Histogram::Histogram(std::string_view name, Sample minimum, Sample maximum,
                     std::shared_ptr<const BucketRanges> ranges)
    : HistogramBase(name),
      declared_min_(minimum),
      declared_max_(maximum),
      bucket_ranges_(std::move(ranges)),
      unlogged_(bucket_ranges_),
      logged_(bucket_ranges_) {}

Histogram::~Histogram() = default;

HistogramType Histogram::GetHistogramType() const { return HISTOGRAM; }

bool Histogram::HasConstructionArguments(Sample expected_min,
                                         Sample expected_max,
                                         size_t expected_bucket_count) const {
  return declared_min_ == expected_min && declared_max_ == expected_max &&
         bucket_count() == expected_bucket_count;
}

void Histogram::AddCount(Sample value, int count) {
  if (count <= 0) return;
  value = std::clamp(value, 0, kSampleType_MAX - 1);
  unlogged_.AddCount(value, count);
}

// static
HistogramBase* LinearHistogram::FactoryGet(std::string_view name,
                                           Sample minimum, Sample maximum,
                                           size_t bucket_count, int32_t flags) {
  return FactoryGetOfType(name, LINEAR_HISTOGRAM, minimum, maximum,
                          bucket_count, flags);
}

// static
void LinearHistogram::InitializeBucketRanges(Sample minimum, Sample maximum,
                                             BucketRanges* ranges) {
  const size_t bucket_count = ranges->bucket_count();
  ranges->set_range(0, 0);
  ranges->set_range(bucket_count, kSampleType_MAX);
  // Computed in double because the products can exceed 32 bits. For 1 to 100 in 5 buckets this
  // gives 1, 34, 67 and 100.
  for (size_t i = 1; i < bucket_count; ++i) {
    double boundary = (static_cast<double>(minimum) * (bucket_count - 1 - i) +
                       static_cast<double>(maximum) * (i - 1)) /
                      (bucket_count - 2);
    ranges->set_range(i, static_cast<Sample>(boundary + 0.5));
  }
}

HistogramType LinearHistogram::GetHistogramType() const {
  return LINEAR_HISTOGRAM;
}

// static
HistogramBase* BooleanHistogram::FactoryGet(std::string_view name,
                                            int32_t flags) {
  // The boundaries become 0, 1, 2 and kSampleType_MAX: false falls in bucket 0, true in bucket 1,
  // and larger samples in bucket 2.
  return FactoryGetOfType(name, BOOLEAN_HISTOGRAM, 1, 2, 3, flags);
}

HistogramType BooleanHistogram::GetHistogramType() const {
  return BOOLEAN_HISTOGRAM;
}

}  // namespace base
