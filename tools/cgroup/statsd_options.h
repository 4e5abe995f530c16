// The command line of cgroup-statsd.

#ifndef TOOLS_CGROUP_STATSD_OPTIONS_H_
#define TOOLS_CGROUP_STATSD_OPTIONS_H_

#include <string>

#include "base/command_line.h"

namespace ondrel::cgroupstats {

struct StatsdOptions {
  bool help = false;
  bool cpu_enabled = true;
  bool memory_enabled = true;
};

// "mem-usage"/"m" or "cpu-load"/"c" alone limits the report to that one;
// neither or both report both. "h", "help" or "usage" asks for the usage.
StatsdOptions ParseStatsdOptions(const base::CommandLine& command_line);

std::string StatsdUsage(const std::string& program);

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_STATSD_OPTIONS_H_
