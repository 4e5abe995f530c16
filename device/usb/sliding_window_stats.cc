#include "device/usb/sliding_window_stats.h"

#include <limits>

#include "base/check.h"

namespace ondrel {
namespace {

constexpr SlidingWindowStats::Entry kMinSentinel{
    -1, std::numeric_limits<int64_t>::max()};
constexpr SlidingWindowStats::Entry kMaxSentinel{
    -1, std::numeric_limits<int64_t>::min()};

// Appends |value| to a monotonic queue: the entries it dominates (|beats|
// their value) fold into its count. The sentinel is not stored, so that no
// value can tie with it and stay behind it; an empty queue stands for it,
// and the first real entry's count is 0 as if the sentinel's -1 had folded
// in.
template <typename Beats>
void Push(std::deque<SlidingWindowStats::Entry>& queue, int64_t value,
          Beats beats) {
  int64_t count = queue.empty() ? 0 : 1;
  while (!queue.empty() && beats(value, queue.back().second)) {
    count += queue.back().first;
    queue.pop_back();
  }
  queue.emplace_back(count, value);
}

// The oldest window value leaves: it is always covered by the front entry.
void PopOldest(std::deque<SlidingWindowStats::Entry>& queue) {
  if (queue.front().first == 0) {
    queue.pop_front();
    --queue.front().first;
  } else {
    --queue.front().first;
  }
}

}  // namespace

SlidingWindowStats::SlidingWindowStats(size_t capacity) : capacity_(capacity) {
  CHECK_GE(capacity, 1u) << "A sliding window needs room for one value";
  Reset();
}

SlidingWindowStats::~SlidingWindowStats() = default;

void SlidingWindowStats::Add(int64_t value) {
  if (window_.size() >= capacity_) RemoveOldest();
  window_.push_back(value);
  const double n = static_cast<double>(window_.size());
  const double x = static_cast<double>(value);
  const double old_mean = mean_;
  mean_ = old_mean + (x - old_mean) / n;
  m2_ += (x - old_mean) * (x - mean_);
  Push(min_queue_, value, [](int64_t a, int64_t b) { return a < b; });
  Push(max_queue_, value, [](int64_t a, int64_t b) { return a > b; });
}

void SlidingWindowStats::RemoveOldest() {
  const double y = static_cast<double>(window_.front());
  window_.pop_front();
  if (window_.empty()) {
    Reset();
    return;
  }
  const double n = static_cast<double>(window_.size());
  const double old_mean = mean_;
  mean_ = old_mean - (y - old_mean) / n;
  m2_ -= (y - old_mean) * (y - mean_);
  PopOldest(min_queue_);
  PopOldest(max_queue_);
}

void SlidingWindowStats::Reset() {
  mean_ = 0;
  m2_ = 0;
  window_.clear();
  min_queue_.clear();
  max_queue_.clear();
}

SlidingWindowStats::Entry SlidingWindowStats::min() const {
  return min_queue_.empty() ? kMinSentinel : min_queue_.front();
}

SlidingWindowStats::Entry SlidingWindowStats::max() const {
  return max_queue_.empty() ? kMaxSentinel : max_queue_.front();
}

}  // namespace ondrel
