// cgroup_usage: samples the CPU load and memory usage of every cgroup at a
// fixed interval and prints each value with running statistics.

#ifndef TOOLS_CGROUP_CGROUP_USAGE_H_
#define TOOLS_CGROUP_CGROUP_USAGE_H_

#include <cstdio>
#include <string>

#include "base/functional/callback.h"
#include "base/time/time.h"
#include "tools/cgroup/usage_options.h"

namespace ondrel::cgroupstats {

// The label alone when |prefix| is empty, else prefix + " " + label.
std::string JoinLabel(const std::string& prefix, const std::string& label);

using PauseCallback = base::RepeatingCallback<void(base::TimeDelta)>;

// Runs the tool after its options were read (the usage text is the
// caller's): writes to |out| (which it does not close), pauses through
// |pause| before each sample, writes failures to standard error and
// returns the exit status.
int RunCgroupUsage(const UsageOptions& options, FILE* out,
                   const PauseCallback& pause);

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_CGROUP_USAGE_H_
