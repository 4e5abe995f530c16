#include "iot_services/power/inputs/input_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"

namespace ondrel {
namespace {

std::vector<float> FilterAll(MedianFilter& filter,
                             const std::vector<float>& in) {
  std::vector<float> out;
  for (float sample : in) out.push_back(filter.Filter(sample));
  return out;
}

TEST(MedianFilterTest, MedianOfTheLastWindow) {
  const struct {
    int window;
    std::vector<float> samples;
    std::vector<float> filtered;
  } cases[] = {
      {3, {10, 30, 20, 40}, {10, 30, 20, 30}},
      {1, {5, -1, 7}, {5, -1, 7}},
      // An even count takes the upper of the two middle samples.
      {4, {1, 2, 3, 4, 0}, {1, 2, 2, 3, 3}},
      {5, {9, 9, 1, 9, 1, 1, 1}, {9, 9, 9, 9, 9, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window);
    MedianFilter filter(c.window);
    EXPECT_EQ(FilterAll(filter, c.samples), c.filtered);
  }
}

TEST(MedianFilterTest, WindowWithoutRoomIsRefusedAndActsAsOne) {
  for (int window : {0, -5}) {
    base::test::ScopedLogCapture log;
    MedianFilter filter(window);
    EXPECT_EQ(log.CountContaining("Median filter window size"), 1u);
    EXPECT_EQ(FilterAll(filter, {4, 8, 6}), (std::vector<float>{4, 8, 6}));
  }
}

// A window beyond the limit is cut to it: the median is taken over the
// last 4096 samples only, so the memory held and the work per sample stay
// bounded.
TEST(MedianFilterTest, WindowAboveTheLimitIsCapped) {
  const struct {
    int64_t window;
    bool capped;
  } cases[] = {
      {MedianFilter::kMaxWindowSize, false},
      {MedianFilter::kMaxWindowSize + 1, true},
      {std::numeric_limits<int32_t>::max(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    base::test::ScopedLogCapture log;
    MedianFilter filter(c.window);
    EXPECT_EQ(log.Contains(logging::LOGGING_ERROR,
                           "Median filter window size " +
                               std::to_string(c.window) +
                               " is above the limit; using 4096"),
              c.capped);
    // Samples 1 to 10000: the last 4096 are 5905..10000, whose upper
    // middle is 7953 (a window one longer would give 7952).
    float median = 0;
    for (int i = 1; i <= 10000; ++i) median = filter.Filter(i);
    EXPECT_EQ(median, 7953);
  }
}

TEST(MedianFilterTest, NotANumberSortsLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MedianFilter filter(3);
  EXPECT_TRUE(std::isnan(filter.Filter(nan)));
  EXPECT_TRUE(std::isnan(filter.Filter(1)));
  EXPECT_EQ(filter.Filter(2), 2);
  EXPECT_EQ(filter.Filter(nan), 2);
  EXPECT_TRUE(std::isnan(filter.Filter(nan)));
}

TEST(MedianFilterTest, CreatedOnlyWhenConfigured) {
  iot::power::config::InputFilter config;
  EXPECT_EQ(CreateInputFilter(config), nullptr);
  config.mutable_median_filter()->set_window_size(2);
  std::unique_ptr<InputFilter> filter = CreateInputFilter(config);
  ASSERT_NE(filter, nullptr);
  filter->Filter(1);
  filter->Filter(5);
  EXPECT_EQ(filter->Filter(3), 5);
}

}  // namespace
}  // namespace ondrel
