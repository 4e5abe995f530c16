/*
 * Holds the parts of a sample store that work for any bucket layout, by walking a
 * SampleCountIterator and leaving bucket updates to AddSubtractImpl.
 */
#include "base/metrics/histogram_samples.h"

#include <algorithm>

namespace base {

HistogramBase::Count HistogramSamples::TotalCount() const {
  int64_t total = 0;
  for (auto it = Iterator(); !it->Done(); it->Next()) {
    HistogramBase::Sample min;
    int64_t max;
    HistogramBase::Count count;
    it->Get(&min, &max, &count);
    total += count;
  }
  // Summed in 64 bits, so two buckets of 2000000000 give the largest Count, not a negative number.
  return static_cast<HistogramBase::Count>(
      std::clamp<int64_t>(total, 0, HistogramBase::kSampleType_MAX));
}

bool HistogramSamples::Add(const HistogramSamples& other) {
  // The sum changes before the buckets are matched, so it stays changed when false is returned.
  IncreaseSum(other.sum());
  auto it = other.Iterator();
  return AddSubtractImpl(it.get(), Operator::kAdd);
}

bool HistogramSamples::Subtract(const HistogramSamples& other) {
  // Wraps like the counters rather than overflowing.
  IncreaseSum(static_cast<int64_t>(0ull - static_cast<uint64_t>(other.sum())));
  auto it = other.Iterator();
  return AddSubtractImpl(it.get(), Operator::kSubtract);
}

}  // namespace base
