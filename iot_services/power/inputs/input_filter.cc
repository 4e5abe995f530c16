/*
 * Smooths samples with a running median: once a window of three or more has filled, a single
 * outlier in it does not become the result. CreateInputFilter() chooses the filter from the
 * config, and MedianFilter keeps its samples between calls.
 */
#include "iot_services/power/inputs/input_filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/logging.h"

namespace ondrel {
namespace {

// Orders NaN after every number, so that a NaN sample cannot break the
// ordering the selection relies on.
bool SampleLess(float a, float b) {
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}

}  // namespace

MedianFilter::MedianFilter(int64_t window_size) : window_size_(window_size) {
  // With a window of 0, Filter() would pop the sample it had just pushed and then read the middle
  // of an empty vector.
  if (window_size_ < 1) {
    LOG(ERROR) << "Median filter window size " << window_size_
               << " is not positive; using 1";
    window_size_ = 1;
  } else if (window_size_ > kMaxWindowSize) {
    LOG(ERROR) << "Median filter window size " << window_size_
               << " is above the limit; using " << kMaxWindowSize;
    window_size_ = kMaxWindowSize;
  }
}

float MedianFilter::Filter(float sample) {
  samples_.push_back(sample);
  if (static_cast<int64_t>(samples_.size()) > window_size_)
    samples_.pop_front();
  // Selection reorders its range, so it runs on a copy and samples_ keeps its order for
  // pop_front(). With 30, 20, 40 the middle index is 3 / 2 = 1, giving 30.
  std::vector<float> sorted(samples_.begin(), samples_.end());
  auto middle = sorted.begin() + sorted.size() / 2;
  std::nth_element(sorted.begin(), middle, sorted.end(), SampleLess);
  return *middle;
}

std::unique_ptr<InputFilter> CreateInputFilter(
    const iot::power::config::InputFilter& config) {
  if (config.filter_case() != iot::power::config::InputFilter::kMedianFilter)
    return nullptr;
  return std::make_unique<MedianFilter>(config.median_filter().window_size());
}

}  // namespace ondrel
