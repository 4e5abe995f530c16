// The statistics interface shared by the sample holders of cgroup-statsd and
// cgroup_usage.

#ifndef TOOLS_CGROUP_SAMPLE_STATS_H_
#define TOOLS_CGROUP_SAMPLE_STATS_H_

#include <cstdint>

namespace ondrel::cgroupstats {

class SampleStats {
 public:
  virtual ~SampleStats() = default;
  virtual double GetMean() const = 0;
  virtual double GetMax() const = 0;
  virtual uint64_t GetCount() const = 0;
  virtual void AddSample(double value) = 0;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_SAMPLE_STATS_H_
