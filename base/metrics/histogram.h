// Bucketed histograms: exponential (Histogram), linear (LinearHistogram,
// also used for enumerations) and boolean (BooleanHistogram).
//
// The factories are thread-safe and return the same object for a name.
// Their arguments may come from other processes or files, so bad ones never
// end the process: see InspectConstructionArguments. A call whose type or
// arguments differ from the existing histogram of that name logs and
// returns a dummy that drops its samples; flags are OR-ed into the
// existing histogram's.

#ifndef BASE_METRICS_HISTOGRAM_H_
#define BASE_METRICS_HISTOGRAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/sample_vector.h"
#include "base/time/time.h"

namespace base {

class Histogram : public HistogramBase {
 public:
  // The most buckets a histogram may have; larger counts are cut to it.
  static constexpr size_t kBucketCount_MAX = 10000;

  // Exponential buckets between |minimum| and |maximum|.
  static HistogramBase* FactoryGet(std::string_view name, Sample minimum,
                                   Sample maximum, size_t bucket_count,
                                   int32_t flags);

  // Time histograms: the same buckets over whole milliseconds, or over
  // microseconds. Samples are added with AddTime or
  // AddTimeMicrosecondsGranularity respectively.
  static HistogramBase* FactoryTimeGet(std::string_view name, TimeDelta minimum,
                                       TimeDelta maximum, size_t bucket_count,
                                       int32_t flags);
  static HistogramBase* FactoryMicrosecondsTimeGet(std::string_view name,
                                                   TimeDelta minimum,
                                                   TimeDelta maximum,
                                                   size_t bucket_count,
                                                   int32_t flags);

  // Normalises the arguments in place and says whether a histogram can be
  // made with them: a minimum below 1 becomes 1, a maximum of
  // kSampleType_MAX or more becomes kSampleType_MAX - 1; a maximum not above
  // the minimum or fewer than 3 buckets are refused; the bucket count is cut
  // to maximum - minimum + 2 and to kBucketCount_MAX. A count above
  // kSampleType_MAX (a negative number converted to size_t) is refused.
  static bool InspectConstructionArguments(std::string_view name,
                                           Sample* minimum, Sample* maximum,
                                           size_t* bucket_count);

  // Fills |ranges| (bucket_count + 1 boundaries) for exponential buckets:
  // each boundary is the rounded geometric step from the previous one to
  // the maximum, and at least one above the previous.
  static void InitializeBucketRanges(Sample minimum, Sample maximum,
                                     BucketRanges* ranges);

  ~Histogram() override;

  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_min, Sample expected_max,
                                size_t expected_bucket_count) const override;
  // Lock-free. Values are clamped into [0, kSampleType_MAX - 1].
  void AddCount(Sample value, int count) override;

  Sample declared_min() const { return declared_min_; }
  Sample declared_max() const { return declared_max_; }
  size_t bucket_count() const { return bucket_ranges_->bucket_count(); }
  const BucketRanges& bucket_ranges() const { return *bucket_ranges_; }

 protected:
  Histogram(std::string_view name, Sample minimum, Sample maximum,
            std::shared_ptr<const BucketRanges> ranges);

  // The factory step shared by the bucketed types.
  static HistogramBase* FactoryGetOfType(std::string_view name,
                                         HistogramType type, Sample minimum,
                                         Sample maximum, size_t bucket_count,
                                         int32_t flags);

  HistogramSamples& unlogged_samples() override { return unlogged_; }
  HistogramSamples& logged_samples() override { return logged_; }
  const HistogramSamples& unlogged_samples() const override {
    return unlogged_;
  }
  const HistogramSamples& logged_samples() const override { return logged_; }

 private:
  const Sample declared_min_;
  const Sample declared_max_;
  const std::shared_ptr<const BucketRanges> bucket_ranges_;
  SampleVector unlogged_;
  SampleVector logged_;
};

class LinearHistogram : public Histogram {
 public:
  // Evenly spaced buckets. An enumeration of values 0 to boundary - 1 is
  // FactoryGet(name, 1, boundary, boundary + 1, flags).
  static HistogramBase* FactoryGet(std::string_view name, Sample minimum,
                                   Sample maximum, size_t bucket_count,
                                   int32_t flags);

  // Boundary i (1 <= i < bucket_count) is
  // (minimum * (bucket_count - 1 - i) + maximum * (i - 1)) /
  // (bucket_count - 2), rounded half up.
  static void InitializeBucketRanges(Sample minimum, Sample maximum,
                                     BucketRanges* ranges);

  HistogramType GetHistogramType() const override;

 protected:
  using Histogram::Histogram;
  friend class Histogram;
};

// Samples 0 and 1: linear buckets (1, 2, 3).
class BooleanHistogram : public LinearHistogram {
 public:
  static HistogramBase* FactoryGet(std::string_view name, int32_t flags);

  HistogramType GetHistogramType() const override;

 private:
  using LinearHistogram::LinearHistogram;
  friend class Histogram;
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_H_
