// Running mean, standard deviation, minimum and maximum of all samples so
// far (Welford's online algorithm).

#ifndef TOOLS_CGROUP_RUNNING_STATS_H_
#define TOOLS_CGROUP_RUNNING_STATS_H_

#include <cstdint>

#include "tools/cgroup/sample_stats.h"

namespace ondrel::cgroupstats {

class RunningStats : public SampleStats {
 public:
  // A value that is not finite is dropped.
  void AddSample(double value) override;
  double GetMean() const override;
  double GetMax() const override;
  uint64_t GetCount() const override;
  // The sample standard deviation; 0 below two samples.
  double GetStdDev() const;
  double GetMin() const;

 private:
  int32_t count_ = 0;
  double max_ = 0;
  double min_ = 0;
  double mean_ = 0;
  // The sum of squared differences from the mean.
  double m2_ = 0;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_RUNNING_STATS_H_
