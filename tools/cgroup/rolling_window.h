// The newest samples, up to a capacity, with their sum, maximum and mean.

#ifndef TOOLS_CGROUP_ROLLING_WINDOW_H_
#define TOOLS_CGROUP_ROLLING_WINDOW_H_

#include <cstdint>
#include <list>

#include "base/time/time.h"
#include "tools/cgroup/sample_stats.h"

namespace ondrel::cgroupstats {

class RollingWindow : public SampleStats {
 public:
  struct Sample {
    double value;
    base::Time time;
  };

  RollingWindow();
  explicit RollingWindow(uint64_t capacity);
  RollingWindow(const RollingWindow&);
  RollingWindow& operator=(const RollingWindow&);
  ~RollingWindow() override;

  double GetMean() const override;
  double GetMax() const override;
  uint64_t GetCount() const override;
  // Stamps the sample with base::Time::Now(). A value that is not finite is
  // dropped: one would poison the sum for good.
  void AddSample(double value) override;

  uint64_t capacity() const { return capacity_; }
  // Newest first.
  const std::list<Sample>& samples() const { return samples_; }

 private:
  std::list<Sample> samples_;
  uint64_t capacity_;
  double sum_ = 0;
  double max_ = 0;
  double mean_ = 0;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_ROLLING_WINDOW_H_
