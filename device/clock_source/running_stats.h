// Running mean and variance (Welford's method) of a series of integers,
// with its extremes and where in the series they were first seen.

#ifndef DEVICE_CLOCK_SOURCE_RUNNING_STATS_H_
#define DEVICE_CLOCK_SOURCE_RUNNING_STATS_H_

#include <cstdint>
#include <limits>
#include <string>

namespace ondrel {

class RunningStats {
 public:
  void Add(int64_t value);

  double mean() const { return mean_; }
  // The population variance; 0 for an empty series.
  double variance() const;
  uint64_t count() const { return count_; }

  // "mean: M, var: V, min: MIN (INDEX), max: MAX (INDEX)", then starts a
  // new series. The maximum starts at 0, so a series of negative values
  // reports 0 with index -1.
  std::string Format();

 private:
  double mean_ = 0;
  double m2_ = 0;
  uint64_t count_ = 0;
  int64_t min_ = std::numeric_limits<int64_t>::max();
  int64_t max_ = 0;
  int64_t min_index_ = -1;
  int64_t max_index_ = -1;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_RUNNING_STATS_H_
