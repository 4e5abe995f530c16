#include "device/usb/sliding_window_stats.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
constexpr int64_t kSmallest = std::numeric_limits<int64_t>::min();

// What the window should hold, computed from scratch.
struct BruteForce {
  explicit BruteForce(size_t capacity) : capacity(capacity) {}
  void Add(int64_t value) {
    if (window.size() == capacity) window.pop_front();
    window.push_back(value);
  }
  double Mean() const {
    double sum = 0;
    for (int64_t v : window) sum += static_cast<double>(v);
    return sum / static_cast<double>(window.size());
  }
  double M2() const {
    const double mean = Mean();
    double m2 = 0;
    for (int64_t v : window) {
      m2 += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
    }
    return m2;
  }
  size_t capacity;
  std::deque<int64_t> window;
};

// The extremes of |stats| against its window computed from scratch: the
// values, and the front entries' counts (the front entry covers the window
// up to the extreme's first occurrence; its count is one less).
void ExpectExtremesOf(const SlidingWindowStats& stats,
                      const std::deque<int64_t>& w) {
  ASSERT_EQ(stats.size(), w.size());
  const int64_t min = *std::min_element(w.begin(), w.end());
  const int64_t max = *std::max_element(w.begin(), w.end());
  ASSERT_EQ(stats.min().second, min);
  ASSERT_EQ(stats.max().second, max);
  ASSERT_EQ(stats.min().first, std::find(w.begin(), w.end(), min) - w.begin());
  ASSERT_EQ(stats.max().first, std::find(w.begin(), w.end(), max) - w.begin());
  ASSERT_LE(stats.min_queue_size(), w.size());
  ASSERT_LE(stats.max_queue_size(), w.size());
}

TEST(SlidingWindowStatsTest, ThreeSamples) {
  SlidingWindowStats stats(25);
  for (int64_t v : {10, 30, 20}) stats.Add(v);
  EXPECT_EQ(stats.size(), 3u);
  EXPECT_DOUBLE_EQ(stats.mean(), 20);
  EXPECT_NEAR(stats.m2() / 3, 66.6667, 1e-4);
  EXPECT_EQ(stats.min().second, 10);
  EXPECT_EQ(stats.max().second, 30);
}

TEST(SlidingWindowStatsTest, EmptyWindowShowsTheSentinels) {
  SlidingWindowStats stats(25);
  EXPECT_EQ(stats.size(), 0u);
  EXPECT_EQ(stats.min(), SlidingWindowStats::Entry(-1, kLargest));
  EXPECT_EQ(stats.max(), SlidingWindowStats::Entry(-1, kSmallest));
  stats.Add(7);
  // The first value's entry covers one value: its count is 0.
  EXPECT_EQ(stats.min(), SlidingWindowStats::Entry(0, 7));
  EXPECT_EQ(stats.max(), SlidingWindowStats::Entry(0, 7));
  stats.Reset();
  EXPECT_EQ(stats.size(), 0u);
  EXPECT_EQ(stats.mean(), 0);
  EXPECT_EQ(stats.m2(), 0);
  EXPECT_EQ(stats.min(), SlidingWindowStats::Entry(-1, kLargest));
}

TEST(SlidingWindowStatsTest, DecreasingValuesKeepOneMaximumEntryEach) {
  SlidingWindowStats stats(25);
  for (int64_t v : {5, 4, 3}) stats.Add(v);
  EXPECT_EQ(stats.max_queue_size(), 3u);
  EXPECT_EQ(stats.min_queue_size(), 1u);
  EXPECT_EQ(stats.min(), SlidingWindowStats::Entry(2, 3));
  EXPECT_EQ(stats.max(), SlidingWindowStats::Entry(0, 5));
}

TEST(SlidingWindowStatsTest, OldestValueLeavesAFullWindow) {
  SlidingWindowStats stats(25);
  stats.Add(1000);  // The extreme that must leave.
  for (int i = 0; i < 25; ++i) stats.Add(100 + i);
  EXPECT_EQ(stats.size(), 25u);
  EXPECT_EQ(stats.max().second, 124);
  EXPECT_EQ(stats.min().second, 100);
  EXPECT_DOUBLE_EQ(stats.mean(), 112);
}

TEST(SlidingWindowStatsTest, CapacityOneHoldsTheLastValue) {
  SlidingWindowStats stats(1);
  for (int64_t v : {3, -8, 5}) {
    stats.Add(v);
    EXPECT_EQ(stats.size(), 1u);
    EXPECT_DOUBLE_EQ(stats.mean(), static_cast<double>(v));
    EXPECT_EQ(stats.m2(), 0);
    EXPECT_EQ(stats.min(), SlidingWindowStats::Entry(0, v));
    EXPECT_EQ(stats.max(), SlidingWindowStats::Entry(0, v));
  }
}

// Streams of several shapes through windows of several sizes, checked
// after every value against the window computed from scratch: mean, m2,
// the extremes, and the front entries' counts.
TEST(SlidingWindowStatsTest, MatchesABruteForceWindow) {
  std::mt19937_64 random(35);
  std::vector<std::vector<int64_t>> streams;
  {
    std::uniform_int_distribution<int64_t> delay(2000, 12000);
    std::vector<int64_t> noisy;
    for (int i = 0; i < 500; ++i) noisy.push_back(delay(random));
    streams.push_back(noisy);
  }
  {
    std::uniform_int_distribution<int64_t> few(0, 3);  // Many repeats.
    std::vector<int64_t> repeats;
    for (int i = 0; i < 500; ++i) repeats.push_back(few(random));
    streams.push_back(repeats);
  }
  {
    std::vector<int64_t> saw;
    for (int i = 0; i < 300; ++i) {
      saw.push_back(i % 40 < 20 ? i % 40 : 40 - i % 40);
    }
    streams.push_back(saw);
  }
  {
    std::vector<int64_t> monotonic(200);
    std::iota(monotonic.begin(), monotonic.end(), -100);
    streams.push_back(monotonic);
    std::reverse(monotonic.begin(), monotonic.end());
    streams.push_back(monotonic);
  }

  for (size_t capacity : {1u, 2u, 7u, 25u}) {
    for (size_t s = 0; s < streams.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "capacity " << capacity
                                      << ", stream " << s);
      SlidingWindowStats stats(capacity);
      BruteForce reference(capacity);
      for (int64_t value : streams[s]) {
        stats.Add(value);
        reference.Add(value);
        const auto& w = reference.window;
        ASSERT_EQ(stats.size(), w.size());
        const double scale = std::max(1.0, std::abs(reference.Mean()));
        ASSERT_NEAR(stats.mean(), reference.Mean(), 1e-9 * scale);
        ASSERT_NEAR(stats.m2(), reference.M2(),
                    1e-6 * std::max(1.0, reference.M2()));
        ExpectExtremesOf(stats, w);
      }
    }
  }
}

// The largest and the smallest int64 are the values an empty window
// reports, but as values of the stream they are extremes like any other:
// the queues stay within the window and the counts stay right.
TEST(SlidingWindowStatsTest, ValuesEqualToTheSentinelsAreOrdinary) {
  const std::vector<int64_t> streams[] = {
      {kLargest, kLargest, 5, kLargest, 7, 3, kLargest, kLargest, 1},
      {kSmallest, kSmallest, -5, kSmallest, -7, -3, kSmallest, kSmallest, -1},
      {kLargest, kSmallest, kLargest, kSmallest, 0, kLargest, 0, kSmallest},
  };
  for (size_t capacity : {1u, 2u, 3u}) {
    for (const std::vector<int64_t>& stream : streams) {
      SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", from "
                                      << stream[0]);
      SlidingWindowStats stats(capacity);
      BruteForce reference(capacity);
      for (int repeat = 0; repeat < 3; ++repeat) {
        for (int64_t value : stream) {
          stats.Add(value);
          reference.Add(value);
          ExpectExtremesOf(stats, reference.window);
        }
      }
    }
  }
}

TEST(SlidingWindowStatsDeathTest, CapacityZeroIsRefused) {
  EXPECT_DEATH(SlidingWindowStats stats(0), "room for one value");
}

}  // namespace
}  // namespace ondrel
