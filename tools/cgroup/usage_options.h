// The command line of cgroup_usage.

#ifndef TOOLS_CGROUP_USAGE_OPTIONS_H_
#define TOOLS_CGROUP_USAGE_OPTIONS_H_

#include <optional>
#include <string>

#include "base/command_line.h"

namespace ondrel::cgroupstats {

struct UsageOptions {
  bool help = false;
  bool cpu_enabled = true;
  bool memory_enabled = true;
  bool detailed = false;
  bool summary = false;
  std::optional<int> sample_limit;  // Set when above 0.
  std::optional<int> interval;      // In 100 ms, set when at least 1.
  std::string log_file;             // Empty: standard output.
  // The first switch or word the tool does not know (the tool then refuses
  // to run); empty when there is none.
  std::string unexpected;
};

UsageOptions ParseUsageOptions(const base::CommandLine& command_line);

std::string UsageText(const std::string& program);

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_USAGE_OPTIONS_H_
