// How many memory cgroups cgroup-statsd watches for out-of-memory events.
// Each watch keeps one descriptor (its eventfd) for as long as the cgroup is
// reported, so their number is bounded, and descriptors stay free for the
// rest of the daemon's work.

#ifndef TOOLS_CGROUP_OOM_WATCH_LIMIT_H_
#define TOOLS_CGROUP_OOM_WATCH_LIMIT_H_

#include <sys/resource.h>

#include <cstddef>

namespace ondrel::cgroupstats {

// The most OOM watches at any time, however many descriptors the process
// may open.
inline constexpr size_t kMaxOomWatches = 512;
// Descriptors left for everything else: sampling a counter file, the
// control socket and its client, the registration of a watch (three for a
// moment), the inotify and task-loop descriptors, standard streams.
inline constexpr size_t kReservedDescriptors = 64;

// The watches allowed under a descriptor limit (the soft RLIMIT_NOFILE).
size_t OomWatchLimit(rlim_t descriptor_limit);
// The same for this process's current limit.
size_t OomWatchLimitOfThisProcess();

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_OOM_WATCH_LIMIT_H_
