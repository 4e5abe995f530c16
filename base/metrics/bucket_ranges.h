// The boundaries of a histogram's buckets: bucket i holds the samples in
// [range(i), range(i + 1)). A histogram of n buckets has n + 1 boundaries,
// the first 0 and the last the largest sample value.

#ifndef BASE_METRICS_BUCKET_RANGES_H_
#define BASE_METRICS_BUCKET_RANGES_H_

#include <cstddef>
#include <vector>

#include "base/metrics/histogram_base.h"

namespace base {

class BucketRanges {
 public:
  explicit BucketRanges(size_t num_ranges) : ranges_(num_ranges, 0) {}

  size_t size() const { return ranges_.size(); }
  size_t bucket_count() const { return ranges_.size() - 1; }
  HistogramBase::Sample range(size_t i) const { return ranges_[i]; }
  void set_range(size_t i, HistogramBase::Sample value) { ranges_[i] = value; }
  const std::vector<HistogramBase::Sample>& ranges() const { return ranges_; }

  // The bucket of |value|, clamped first into [0, kSampleType_MAX - 1]: the
  // largest i with range(i) <= value.
  size_t BucketIndex(HistogramBase::Sample value) const;

  bool operator==(const BucketRanges& other) const = default;

 private:
  std::vector<HistogramBase::Sample> ranges_;
};

}  // namespace base

#endif  // BASE_METRICS_BUCKET_RANGES_H_
