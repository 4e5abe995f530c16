/*
 * Counts samples in an ordered map in which the lock guards the map's structure while the counters
 * change atomically under it. Adding a sample or merging an iterator goes through CounterFor,
 * which inserts a zero counter if the value is new. Iterator and Extract walk the map in ascending
 * order of value and leave out zero counters. The sum lives in the base class and is updated in a
 * separate step, so a concurrent reader can see one change without the other.
 */
#include "base/metrics/sample_map.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace base {
namespace {

class SampleMapIterator : public SampleCountIterator {
 public:
  using Entries =
      std::vector<std::pair<HistogramBase::Sample, HistogramBase::Count>>;

  explicit SampleMapIterator(Entries entries) : entries_(std::move(entries)) {}

  bool Done() const override { return index_ >= entries_.size(); }
  void Next() override { ++index_; }
  // The bucket of a value v is [v, v + 1). Widening before the addition lets 2147483647 give
  // 2147483648 instead of overflowing.
  void Get(HistogramBase::Sample* min, int64_t* max,
           HistogramBase::Count* count) const override {
    *min = entries_[index_].first;
    *max = static_cast<int64_t>(entries_[index_].first) + 1;
    *count = entries_[index_].second;
  }

 private:
  Entries entries_;
  size_t index_ = 0;
};

}  // namespace

SampleMap::SampleMap() = default;
SampleMap::~SampleMap() = default;

std::atomic<HistogramBase::Count>& SampleMap::CounterFor(
    HistogramBase::Sample value) {
  {
    std::shared_lock lock(lock_);
    auto it = counts_.find(value);
    if (it != counts_.end()) return it->second;
  }
  // A shared lock cannot be upgraded, so another thread may insert the value in between;
  // try_emplace then keeps that counter and returns it.
  std::unique_lock lock(lock_);
  return counts_.try_emplace(value, 0).first->second;
}

void SampleMap::AddCount(HistogramBase::Sample value,
                         HistogramBase::Count count) {
  CounterFor(value).fetch_add(count, std::memory_order_relaxed);
  IncreaseSum(static_cast<int64_t>(value) * count);
}

HistogramBase::Count SampleMap::GetCount(HistogramBase::Sample value) const {
  std::shared_lock lock(lock_);
  auto it = counts_.find(value);
  return it == counts_.end() ? 0 : it->second.load(std::memory_order_relaxed);
}

std::unique_ptr<SampleCountIterator> SampleMap::Iterator() const {
  SampleMapIterator::Entries entries;
  std::shared_lock lock(lock_);
  for (const auto& [value, counter] : counts_) {
    HistogramBase::Count count = counter.load(std::memory_order_relaxed);
    if (count != 0) entries.emplace_back(value, count);
  }
  return std::make_unique<SampleMapIterator>(std::move(entries));
}

std::unique_ptr<HistogramSamples> SampleMap::CreateEmpty() const {
  return std::make_unique<SampleMap>();
}

std::unique_ptr<HistogramSamples> SampleMap::Extract() {
  auto out = std::make_unique<SampleMap>();
  {
    // Shared is enough because entries are zeroed, not erased, which also keeps references from
    // CounterFor valid.
    std::shared_lock lock(lock_);
    for (auto& [value, counter] : counts_) {
      HistogramBase::Count moved =
          counter.exchange(0, std::memory_order_relaxed);
      if (moved != 0) out->counts_.try_emplace(value, moved);
    }
  }
  out->IncreaseSum(ExchangeSum(0));
  return out;
}

bool SampleMap::AddSubtractImpl(SampleCountIterator* iter, Operator op) {
  for (; !iter->Done(); iter->Next()) {
    HistogramBase::Sample min;
    int64_t max;
    HistogramBase::Count count;
    iter->Get(&min, &max, &count);
    // Only buckets one value wide fit: 5 to 6 is added, 5 to 10 ends the merge. Entries before it
    // stay applied.
    if (max != static_cast<int64_t>(min) + 1) return false;
    CounterFor(min).fetch_add(Signed(op, count), std::memory_order_relaxed);
  }
  return true;
}

}  // namespace base
