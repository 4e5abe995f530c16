/*
 * Builds a metric name from a fixed prefix, the cgroup's name squeezed into one component, and a
 * suffix chosen by the metric type.
 */
#include "tools/cgroup/cgroup_metrics_name_generator.h"

#include "base/logging.h"
#include "base/strings/string_util.h"

namespace ondrel::cgroupstats {

std::string CgroupMetricsNameGenerator::GetMetricName(
    const std::string& cgroup_name, MetricType type) const {
  std::string name = "Dovrel.Cgroup." + ToMetricComponent(cgroup_name) + ".";
  switch (type) {
    case kHistCpu:
      return name + "HistCpu";
    case kHistMemKB:
      return name + "HistMemKB";
    case kOom:
      return name + "Oom";
    case kCpuThrottle:
      return name + "CpuThrottle";
  }
  // Reached when no case matched; the name is returned ending in its dot, without a suffix.
  LOG(ERROR) << "Unknown metric type " << static_cast<int>(type);
  return name;
}

std::string CgroupMetricsNameGenerator::ToMetricComponent(
    const std::string& cgroup_name) {
  if (cgroup_name.empty()) return "Total";
  std::string component;
  bool word_start = true;
  for (char c : cgroup_name) {
    if (c == '/') {
      // The slash is dropped but capitalizes the next letter; other punctuation is dropped without
      // starting a word, so "a/b-c" gives "ABc".
      word_start = true;
    } else if (base::IsAsciiAlpha(c) || base::IsAsciiDigit(c)) {
      component += word_start ? base::ToUpperASCII(c) : c;
      word_start = false;
    }
  }
  return component;
}

}  // namespace ondrel::cgroupstats
