#include "base/metrics/bucket_ranges.h"

#include <algorithm>

namespace base {

size_t BucketRanges::BucketIndex(HistogramBase::Sample value) const {
  value = std::clamp(value, 0, HistogramBase::kSampleType_MAX - 1);
  // The first boundary above |value|; the bucket is the one before it. The
  // last boundary is the largest sample, which no clamped value reaches.
  auto above = std::upper_bound(ranges_.begin(), ranges_.end(), value);
  return static_cast<size_t>(above - ranges_.begin()) - 1;
}

}  // namespace base
