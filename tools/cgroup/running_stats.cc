/*
 * Folds each sample into a count, the extremes, the mean and a sum of squares, so no samples are
 * stored.
 */
#include "tools/cgroup/running_stats.h"

#include <cmath>
#include <limits>

namespace ondrel::cgroupstats {

void RunningStats::AddSample(double value) {
  // At the largest int32_t further samples are ignored, as one more increment would overflow.
  if (!std::isfinite(value) || count_ == std::numeric_limits<int32_t>::max())
    return;
  count_ += 1;
  if (count_ == 1) {
    max_ = min_ = mean_ = value;
    m2_ = 0;
    return;
  }
  if (value > max_) max_ = value;
  if (value < min_) min_ = value;
  const double delta = value - mean_;
  // delta uses the mean before this step, the other factor the mean after it. For 1, then 3: delta
  // is 2, the mean becomes 2, and m2_ grows by 2 * (3 - 2) = 2.
  mean_ += delta / count_;
  m2_ = std::fma(delta, value - mean_, m2_);
}

double RunningStats::GetMean() const { return count_ > 0 ? mean_ : 0; }
double RunningStats::GetMax() const { return max_; }
uint64_t RunningStats::GetCount() const { return count_; }
double RunningStats::GetMin() const { return min_; }

double RunningStats::GetStdDev() const {
  return count_ >= 2 ? std::sqrt(m2_ / (count_ - 1)) : 0;
}

}  // namespace ondrel::cgroupstats
