// Sample stores: a count per bucket and the sum of every sample added.
//
// Counters are atomics so that any thread may add without a lock. Readers
// (snapshots, iterators) see each counter at some moment of their walk; a
// reader that races with adds may see a sample's count before its sum.

#ifndef BASE_METRICS_HISTOGRAM_SAMPLES_H_
#define BASE_METRICS_HISTOGRAM_SAMPLES_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/metrics/histogram_base.h"

namespace base {

// Walks the non-empty buckets of a store in ascending order. Each bucket
// covers [min, max); |max| is 64-bit because the last one may end past
// the largest sample.
class SampleCountIterator {
 public:
  virtual ~SampleCountIterator() = default;
  virtual bool Done() const = 0;
  virtual void Next() = 0;
  virtual void Get(HistogramBase::Sample* min, int64_t* max,
                   HistogramBase::Count* count) const = 0;
};

class HistogramSamples {
 public:
  HistogramSamples() = default;
  HistogramSamples(const HistogramSamples&) = delete;
  HistogramSamples& operator=(const HistogramSamples&) = delete;
  virtual ~HistogramSamples() = default;

  void Add(HistogramBase::Sample value) { AddCount(value, 1); }
  virtual void AddCount(HistogramBase::Sample value,
                        HistogramBase::Count count) = 0;

  // The count of the bucket that holds |value|.
  virtual HistogramBase::Count GetCount(HistogramBase::Sample value) const = 0;
  // The count over all buckets, saturated at the largest Count.
  HistogramBase::Count TotalCount() const;
  int64_t sum() const { return sum_.load(std::memory_order_relaxed); }

  virtual std::unique_ptr<SampleCountIterator> Iterator() const = 0;

  // Adds (or takes away) every bucket of |other|. Returns false, having
  // changed some buckets perhaps, when |other| has a bucket this store does
  // not (it was made for other bucket ranges).
  bool Add(const HistogramSamples& other);
  bool Subtract(const HistogramSamples& other);

  // A new empty store with the same buckets.
  virtual std::unique_ptr<HistogramSamples> CreateEmpty() const = 0;
  // Moves every count and the sum into a new store, leaving this one
  // empty. Each counter is moved by one atomic exchange, so a concurrent
  // add ends up either in the result or in this store.
  virtual std::unique_ptr<HistogramSamples> Extract() = 0;

 protected:
  enum class Operator { kAdd, kSubtract };

  virtual bool AddSubtractImpl(SampleCountIterator* iter, Operator op) = 0;

  // |count| with the sign of |op|. Negated through unsigned so that the
  // smallest count wraps like the counters do instead of overflowing.
  static HistogramBase::Count Signed(Operator op, HistogramBase::Count count) {
    return op == Operator::kAdd ? count
                                : static_cast<HistogramBase::Count>(
                                      0u - static_cast<uint32_t>(count));
  }

  void IncreaseSum(int64_t diff) {
    sum_.fetch_add(diff, std::memory_order_relaxed);
  }
  int64_t ExchangeSum(int64_t value) {
    return sum_.exchange(value, std::memory_order_relaxed);
  }

 private:
  std::atomic<int64_t> sum_{0};
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_SAMPLES_H_
