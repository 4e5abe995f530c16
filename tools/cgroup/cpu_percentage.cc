/*
 * Bounds CPU loads and conversions to int.
 */
#include "tools/cgroup/cpu_percentage.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel::cgroupstats {

std::optional<double> CpuPercentage(uint64_t previous_cpu, uint64_t cpu,
                                    uint64_t elapsed) {
  // Checked first: the unsigned subtraction would wrap on a smaller reading, and zero time would
  // divide by zero.
  if (elapsed == 0 || cpu < previous_cpu) return std::nullopt;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // An unknown CPU count is taken as 1; four CPUs allow up to 400.
  const double limit = 100.0 * static_cast<double>(cpus > 0 ? cpus : 1);
  double percentage = static_cast<double>(cpu - previous_cpu) /
                      static_cast<double>(elapsed) * 100;
  return std::min(percentage, limit);
}

int SaturatedToInt(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace ondrel::cgroupstats
