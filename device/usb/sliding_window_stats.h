// SlidingWindowStats: the mean, the sum of squared deviations, the minimum
// and the maximum of the last N values of a stream, each kept up to date in
// constant amortised time (no scan of the window).
//
// The extremes live in two monotonic queues of (count, value) entries: the
// front's value is the window's minimum (maximum); an entry stands for the
// run of window values it dominates, and its count is the number of those
// values, minus one for the front entry. An empty window reports a
// sentinel: (-1, largest int64) for the minimum and (-1, smallest int64)
// for the maximum. The sentinel lives outside the queues, so a value equal
// to it is an ordinary entry.

#ifndef DEVICE_USB_SLIDING_WINDOW_STATS_H_
#define DEVICE_USB_SLIDING_WINDOW_STATS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace ondrel {

class SlidingWindowStats {
 public:
  using Entry = std::pair<int64_t, int64_t>;  // (count, value)

  // |capacity| is at least 1.
  explicit SlidingWindowStats(size_t capacity);
  SlidingWindowStats(const SlidingWindowStats&) = delete;
  SlidingWindowStats& operator=(const SlidingWindowStats&) = delete;
  ~SlidingWindowStats();

  // Adds |value|, first dropping the oldest value of a full window.
  void Add(int64_t value);
  void Reset();

  double mean() const { return mean_; }
  double m2() const { return m2_; }
  size_t size() const { return window_.size(); }
  Entry min() const;
  Entry max() const;

  // For tests: the queues' lengths.
  size_t min_queue_size() const { return min_queue_.size(); }
  size_t max_queue_size() const { return max_queue_.size(); }

 private:
  void RemoveOldest();

  const size_t capacity_;
  double mean_ = 0;
  double m2_ = 0;
  std::deque<int64_t> window_;
  std::deque<Entry> min_queue_;
  std::deque<Entry> max_queue_;
};

}  // namespace ondrel

#endif  // DEVICE_USB_SLIDING_WINDOW_STATS_H_
