// The sample store of bucketed histograms: one atomic counter per bucket.

#ifndef BASE_METRICS_SAMPLE_VECTOR_H_
#define BASE_METRICS_SAMPLE_VECTOR_H_

#include <atomic>
#include <memory>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram_samples.h"

namespace base {

// The bucket layout is shared, the counters are not: CreateEmpty and Extract give the new object
// the same layout and an array of its own.
class SampleVector final : public HistogramSamples {
 public:
  explicit SampleVector(std::shared_ptr<const BucketRanges> bucket_ranges);
  ~SampleVector() override;

  // Lock-free: one counter and the sum are bumped.
  void AddCount(HistogramBase::Sample value,
                HistogramBase::Count count) override;
  // Counts the whole bucket that value falls in: with a bucket from 5 up to 10, asking for 6 or
  // for 9 gives the same number.
  HistogramBase::Count GetCount(HistogramBase::Sample value) const override;
  // bucket_index must be below the bucket count, as it indexes the array directly.
  HistogramBase::Count GetCountAtIndex(size_t bucket_index) const;
  std::unique_ptr<SampleCountIterator> Iterator() const override;
  std::unique_ptr<HistogramSamples> CreateEmpty() const override;
  std::unique_ptr<HistogramSamples> Extract() override;

  const BucketRanges& bucket_ranges() const { return *bucket_ranges_; }

 protected:
  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;

 private:
  // Must stay declared before counts_, whose length the constructor computes from it.
  const std::shared_ptr<const BucketRanges> bucket_ranges_;
  std::unique_ptr<std::atomic<HistogramBase::Count>[]> counts_;
};

}  // namespace base

#endif  // BASE_METRICS_SAMPLE_VECTOR_H_
