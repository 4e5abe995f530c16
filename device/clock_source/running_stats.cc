/*
 * Folds each integer into a running mean, a sum of squared deviations and the extremes without
 * storing the series; Format() reports them and resets the object.
 */
#include "device/clock_source/running_stats.h"

#include <sstream>

namespace ondrel {

void RunningStats::Add(int64_t value) {
  const int64_t index = static_cast<int64_t>(count_);
  count_ += 1;
  const double x = static_cast<double>(value);
  const double delta = x - mean_;
  mean_ += delta / static_cast<double>(count_);
  // The deviation from the old mean times that from the new one: after 2 and 4 this adds 2 * 1, so
  // the variance is 2 / 2 = 1.
  m2_ += delta * (x - mean_);
  if (value < min_) {
    min_ = value;
    min_index_ = index;
  }
  if (max_ < value) {
    max_ = value;
    max_index_ = index;
  }
}

double RunningStats::variance() const {
  return count_ == 0 ? 0 : m2_ / static_cast<double>(count_);
}

std::string RunningStats::Format() {
  std::ostringstream text;
  text << "mean: " << mean_ << ", " << "var: " << variance() << ", "
       << "min: " << min_ << " (" << min_index_ << "), " << "max: " << max_
       << " (" << max_index_ << ")";
  *this = RunningStats();
  return text.str();
}

}  // namespace ondrel
