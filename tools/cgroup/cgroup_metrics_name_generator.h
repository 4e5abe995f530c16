// Metric names of the cgroup metrics: "Dovrel.Cgroup.<Component>.<Suffix>".

#ifndef TOOLS_CGROUP_CGROUP_METRICS_NAME_GENERATOR_H_
#define TOOLS_CGROUP_CGROUP_METRICS_NAME_GENERATOR_H_

#include <string>

namespace ondrel::cgroupstats {

enum MetricType {
  kHistCpu = 0,
  kHistMemKB = 1,
  kOom = 2,
  kCpuThrottle = 3,
};

class CgroupMetricsNameGenerator {
 public:
  std::string GetMetricName(const std::string& cgroup_name,
                            MetricType type) const;
  // "Total" for the root; otherwise the letters and digits of the name, each
  // word (after a "/" or at the start) with a capital first letter.
  static std::string ToMetricComponent(const std::string& cgroup_name);
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_CGROUP_METRICS_NAME_GENERATOR_H_
