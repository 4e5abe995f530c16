/*
 * Checks how cgroup names turn into metric components and which suffix each metric type adds.
 */
#include "tools/cgroup/cgroup_metrics_name_generator.h"

#include "gtest/gtest.h"

namespace ondrel::cgroupstats {
namespace {

TEST(CgroupMetricsNameGeneratorTest, Component) {
  // The rows cover the root, word starts after one or more slashes, and dropped punctuation. A
  // leading digit uses up the word start, so "9lives" keeps its small "l", and a name of
  // punctuation alone gives an empty component.
  const struct {
    const char* name;
    const char* component;
  } cases[] = {
      {"", "Total"},
      {"quillo", "Quillo"},
      {"system/audio", "SystemAudio"},
      {"my-app_2", "Myapp2"},
      {"a/b-c", "ABc"},
      {"//x", "X"},
      {"9lives", "9lives"},
      {"-", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CgroupMetricsNameGenerator::ToMetricComponent(c.name),
              c.component)
        << c.name;
  }
}

TEST(CgroupMetricsNameGeneratorTest, Suffixes) {
  CgroupMetricsNameGenerator names;
  EXPECT_EQ(names.GetMetricName("", kHistCpu), "Dovrel.Cgroup.Total.HistCpu");
  EXPECT_EQ(names.GetMetricName("a", kHistMemKB), "Dovrel.Cgroup.A.HistMemKB");
  EXPECT_EQ(names.GetMetricName("a", kOom), "Dovrel.Cgroup.A.Oom");
  EXPECT_EQ(names.GetMetricName("a", kCpuThrottle),
            "Dovrel.Cgroup.A.CpuThrottle");
  // No case matches this value, so the name stops at the dot.
  EXPECT_EQ(names.GetMetricName("a", static_cast<MetricType>(7)),
            "Dovrel.Cgroup.A.");
}

}  // namespace
}  // namespace ondrel::cgroupstats
