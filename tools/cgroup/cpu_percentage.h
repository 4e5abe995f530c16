// Turning counters into samples that are always finite and in range.

#ifndef TOOLS_CGROUP_CPU_PERCENTAGE_H_
#define TOOLS_CGROUP_CPU_PERCENTAGE_H_

#include <cstdint>
#include <optional>

namespace ondrel::cgroupstats {

// The CPU load between two readings of a cgroup's CPU time, in percent of
// one CPU, over |elapsed| of system time (same unit). Nothing when no time
// passed or the counter went backwards; otherwise clamped to 100 times the
// number of CPUs, which the readings can only overshoot by the few moments
// between them.
std::optional<double> CpuPercentage(uint64_t previous_cpu, uint64_t cpu,
                                    uint64_t elapsed);

// |value| truncated toward zero, saturated to the int range (NaN gives 0).
int SaturatedToInt(double value);

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_CPU_PERCENTAGE_H_
