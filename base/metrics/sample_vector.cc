/*
 * Counts samples in a fixed array with one slot per bucket, using relaxed atomics and no lock.
 * BucketRanges turns a value into a slot, both for adding and for matching the buckets of a merged
 * iterator. Because slots are read or exchanged one at a time, iterating or extracting during adds
 * gives no single moment's picture.
 */
#include "base/metrics/sample_vector.h"

#include <utility>

namespace base {
namespace {

class SampleVectorIterator : public SampleCountIterator {
 public:
  // Reads the vector's own counters through a reference and a pointer instead of copying them, so
  // the SampleVector must outlive the iterator.
  SampleVectorIterator(const BucketRanges& ranges,
                       const std::atomic<HistogramBase::Count>* counts)
      : ranges_(ranges), counts_(counts) {
    // Moves to the first bucket with samples; with none, Done is true from the start.
    SkipEmpty();
  }

  bool Done() const override { return index_ >= ranges_.bucket_count(); }
  void Next() override {
    ++index_;
    SkipEmpty();
  }
  void Get(HistogramBase::Sample* min, int64_t* max,
           HistogramBase::Count* count) const override {
    *min = ranges_.range(index_);
    *max = ranges_.range(index_ + 1);
    *count = count_;
  }

 private:
  // Reads each counter once so Get reports what Done/Next decided on.
  void SkipEmpty() {
    for (; !Done(); ++index_) {
      count_ = counts_[index_].load(std::memory_order_relaxed);
      if (count_ != 0) return;
    }
  }

  const BucketRanges& ranges_;
  const std::atomic<HistogramBase::Count>* counts_;
  size_t index_ = 0;
  HistogramBase::Count count_ = 0;
};

}  // namespace

// make_unique value-initializes the array, so counting starts from zero.
SampleVector::SampleVector(std::shared_ptr<const BucketRanges> bucket_ranges)
    : bucket_ranges_(std::move(bucket_ranges)),
      counts_(std::make_unique<std::atomic<HistogramBase::Count>[]>(
          bucket_ranges_->bucket_count())) {}

SampleVector::~SampleVector() = default;

void SampleVector::AddCount(HistogramBase::Sample value,
                            HistogramBase::Count count) {
  counts_[bucket_ranges_->BucketIndex(value)].fetch_add(
      count, std::memory_order_relaxed);
  // The sum takes the exact value, not the bucket's edge: two samples of 7 add 14 even if their
  // bucket starts at 5.
  IncreaseSum(static_cast<int64_t>(value) * count);
}

HistogramBase::Count SampleVector::GetCount(HistogramBase::Sample value) const {
  return GetCountAtIndex(bucket_ranges_->BucketIndex(value));
}

HistogramBase::Count SampleVector::GetCountAtIndex(size_t bucket_index) const {
  return counts_[bucket_index].load(std::memory_order_relaxed);
}

std::unique_ptr<SampleCountIterator> SampleVector::Iterator() const {
  return std::make_unique<SampleVectorIterator>(*bucket_ranges_, counts_.get());
}

std::unique_ptr<HistogramSamples> SampleVector::CreateEmpty() const {
  return std::make_unique<SampleVector>(bucket_ranges_);
}

std::unique_ptr<HistogramSamples> SampleVector::Extract() {
  auto out = std::make_unique<SampleVector>(bucket_ranges_);
  for (size_t i = 0; i < bucket_ranges_->bucket_count(); ++i) {
    // The exchange reads and clears in one step, so a racing add lands either in the extracted set
    // or in what remains, never in both or neither.
    HistogramBase::Count moved =
        counts_[i].exchange(0, std::memory_order_relaxed);
    out->counts_[i].store(moved, std::memory_order_relaxed);
  }
  out->IncreaseSum(ExchangeSum(0));
  return out;
}

bool SampleVector::AddSubtractImpl(SampleCountIterator* iter, Operator op) {
  for (; !iter->Done(); iter->Next()) {
    HistogramBase::Sample min;
    int64_t max;
    HistogramBase::Count count;
    iter->Get(&min, &max, &count);
    size_t index = bucket_ranges_->BucketIndex(min);
    // Both edges must match a bucket here. If BucketIndex leads to the bucket 10 to 20, an
    // incoming 10 to 20 is added while 10 to 15 returns false, with earlier buckets already
    // applied.
    if (bucket_ranges_->range(index) != min ||
        bucket_ranges_->range(index + 1) != max) {
      return false;
    }
    counts_[index].fetch_add(Signed(op, count), std::memory_order_relaxed);
  }
  return true;
}

}  // namespace base
