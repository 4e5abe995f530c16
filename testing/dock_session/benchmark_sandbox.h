// What the benchmarks of dockhost in a dock session's sandbox share: the
// sandbox around the benchmark process, a device put back as new, and the
// figures of a running program read from /proc.

#ifndef TESTING_DOCK_SESSION_BENCHMARK_SANDBOX_H_
#define TESTING_DOCK_SESSION_BENCHMARK_SANDBOX_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/files/file_path.h"

namespace ondrel::dock_session {

// Empties |scratch| (the device files and logs of the last run) and enters
// the sandbox over it; to be called before any thread exists. False with
// |why_not| when this machine cannot make a sandbox (the benchmarks then
// skip); a scratch directory that cannot be made is fatal.
bool EnterBenchmarkSandbox(const base::FilePath& scratch, std::string* why_not);

// The device as a new one: the writable partitions emptied, the stand-ins
// of |build_dir| put back. Fatal on failure.
void ResetDevice(const base::FilePath& build_dir);

struct ProcessFigures {
  int64_t resident_bytes = 0;
  int open_descriptors = 0;
  int threads = 0;
};

// Nothing when the process is gone.
std::optional<ProcessFigures> ReadProcessFigures(pid_t pid);

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_BENCHMARK_SANDBOX_H_
