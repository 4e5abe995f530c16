// The cgroup library: the CPU-accounting, memory and CPU-controller
// hierarchies of cgroup v1 and the counters of their cgroups.
//
// Off the device the stand-in reads the real cgroup v1 files below the
// directory named by CGROUP_STANDIN_ROOT (default "/sys/fs/cgroup"), so tests
// can point it at a fake tree: <root>/cpuacct, <root>/memory and <root>/cpu,
// or <root>/cpuacct,memory for both of the first two when mounted together.
// CPU time and system time are both in nanoseconds; the system time follows
// base::TimeTicks::Now(), so mock time drives it in tests.

#ifndef PLATFORM_CGROUP_CGROUP_H_
#define PLATFORM_CGROUP_CGROUP_H_

#include <cstdint>
#include <map>
#include <string>

#include "base/containers/flat_map.h"
#include "base/files/file_path.h"

namespace cgroup {
namespace paths {

base::FilePath GetCpuReportingPath();
base::FilePath GetMemReportingPath();
base::FilePath GetCpuControllerPath();

}  // namespace paths

// Whether the cgroup directory lists at least one process in "cgroup.procs".
bool CgroupHasProcesses(base::FilePath dir);

// Fills |cgroups| with the root (empty name) and every cgroup below it, keyed
// by the path relative to the root. False when the root is not a directory.
bool DiscoverCgroups(base::FilePath root,
                     std::map<std::string, base::FilePath>* cgroups);

// The name of |path| below |root| ("" for the root itself).
bool GetCgroupName(base::FilePath root, base::FilePath path, std::string* name);

// A positive CFS quota ("cpu.cfs_quota_us").
bool GroupHasValidCpuLimit(base::FilePath dir);
// A limit below the kernel's "unlimited" ("memory.limit_in_bytes").
bool GroupHasValidMemoryLimit(base::FilePath dir);

// |time|: nanoseconds of the monotonic clock; |other|: the number of CPUs.
bool GetSystemTimeSinceBoot(uint64_t* time, uint64_t* other);

// Cumulative CPU time in nanoseconds ("cpuacct.usage").
bool ReadCgroupCpuTime(const base::FilePath& dir, uint64_t* time);
// Bytes: "memory.usage_in_bytes", "memory.max_usage_in_bytes",
// "memory.memsw.max_usage_in_bytes".
bool ReadCgroupMemUsage(const base::FilePath& dir, uint64_t* bytes);
bool ReadCgroupMemMaxUsage(const base::FilePath& dir, uint64_t* bytes);
bool ReadCgroupMemMaxSwap(const base::FilePath& dir, uint64_t* bytes);
bool MemMaxSwapFileExist(base::FilePath dir);
// The "key value" lines of "memory.stat".
bool ReadCgroupMemStatFile(const base::FilePath& dir,
                           base::flat_map<std::string, uint64_t>* stats);

// Asks the running cgroup-statsd for its statistics ("dump-all" on its
// control socket, CGROUP_STANDIN_STATSD_SOCKET or "/tmp/cgroup-statsd") and
// prints the answer on standard output; only a daemon running as root or as
// this user is asked (SO_PEERCRED), another one is named on standard error.
void DumpStatsdSummary();

}  // namespace cgroup

#endif  // PLATFORM_CGROUP_CGROUP_H_
