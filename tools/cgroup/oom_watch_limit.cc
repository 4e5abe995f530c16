/*
 * Turns a descriptor limit into a number of OOM watches: what is left above the reserve, up to a
 * cap.
 */
#include "tools/cgroup/oom_watch_limit.h"

#include <algorithm>

namespace ondrel::cgroupstats {

size_t OomWatchLimit(rlim_t descriptor_limit) {
  if (descriptor_limit == RLIM_INFINITY) return kMaxOomWatches;
  // rlim_t is unsigned: without this test, 10 - 64 would wrap to a huge number and allow 512
  // watches.
  if (descriptor_limit <= kReservedDescriptors) return 0;
  return static_cast<size_t>(
      std::min<rlim_t>(kMaxOomWatches, descriptor_limit - kReservedDescriptors));
}

size_t OomWatchLimitOfThisProcess() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return OomWatchLimit(1024);
  return OomWatchLimit(limit.rlim_cur);
}

}  // namespace ondrel::cgroupstats
