/*
 * Builds a temporary directory laid out like cgroup v1 hierarchies and points environment
 * variables at it, so that code under test works on plain files. Nothing in the tree changes by
 * itself: tests set processes and counters, and those setters go through Write. A failure while
 * building the tree ends the process through CHECK, whereas reading back a registration or the
 * reports gives -1 or an empty list when there is none.
 */
#include "tools/cgroup/test/fake_cgroup_tree.h"

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace ondrel::cgroupstats {

FakeCgroupTree::FakeCgroupTree(bool combined) : combined_(combined) {
  // The directory comes first because the override values below contain its path.
  CHECK(dir_.CreateUniqueTempDir());
  // In a combined tree cpuacct() and memory() are the same path; creating a directory that already
  // exists counts as success.
  for (base::FilePath hierarchy : {cpuacct(), memory(), cpu()})
    CHECK(base::CreateDirectory(hierarchy));
  root_override_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
      "CGROUP_STANDIN_ROOT", dir_.GetPath().value());
  metrics_override_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
      "METRICS_STANDIN_FILE", dir_.GetPath().Append("metrics.log").value());
  socket_override_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
      "CGROUP_STANDIN_STATSD_SOCKET", socket_path().value());
}

// Members go in reverse order of declaration, so the environment variables are restored before the
// directory they point into is deleted.
FakeCgroupTree::~FakeCgroupTree() = default;

base::FilePath FakeCgroupTree::cpuacct() const {
  return dir_.GetPath().Append(combined_ ? "cpuacct,memory" : "cpuacct");
}
base::FilePath FakeCgroupTree::memory() const {
  return dir_.GetPath().Append(combined_ ? "cpuacct,memory" : "memory");
}
base::FilePath FakeCgroupTree::cpu() const {
  return dir_.GetPath().Append("cpu");
}
base::FilePath FakeCgroupTree::socket_path() const {
  return dir_.GetPath().Append("statsd.sock");
}

base::FilePath FakeCgroupTree::AddCgroup(const base::FilePath& hierarchy,
                                         const std::string& name,
                                         bool with_process) {
  // An empty name stands for the root cgroup of the hierarchy.
  base::FilePath cgroup = name.empty() ? hierarchy : hierarchy.Append(name);
  CHECK(base::CreateDirectory(cgroup));
  SetHasProcess(cgroup, with_process);
  return cgroup;
}

void FakeCgroupTree::SetHasProcess(const base::FilePath& cgroup,
                                   bool with_process) {
  // The pid is mere text and need not belong to a process; an empty file means that the cgroup has
  // none.
  Write(cgroup, "cgroup.procs", with_process ? "4242\n" : "");
}

void FakeCgroupTree::Write(const base::FilePath& cgroup,
                           const std::string& file, const std::string& text) {
  CHECK(base::WriteFile(cgroup.Append(file), text));
}

void FakeCgroupTree::SetCounter(const base::FilePath& cgroup,
                                const std::string& file, uint64_t value) {
  // The newline follows the form of the kernel's counter files: 1048576 becomes "1048576\n".
  Write(cgroup, file, base::NumberToString(value) + "\n");
}

base::FilePath FakeCgroupTree::AddLimitedMemoryCgroup(
    const std::string& name) {
  const base::FilePath cgroup = AddCgroup(memory(), name, true);
  SetCounter(cgroup, "memory.limit_in_bytes", 1 << 20);
  // OomEventMonitor::Init opens this file without O_CREAT, so it must exist beforehand. It starts
  // empty, which RegisteredOomEventFd takes as no registration.
  Write(cgroup, "cgroup.event_control", "");
  Write(cgroup, "memory.oom_control", "oom_kill_disable 0\n");
  return cgroup;
}

int FakeCgroupTree::RegisteredOomEventFd(const base::FilePath& cgroup) const {
  std::string registration;
  if (!base::ReadFileToString(cgroup.Append("cgroup.event_control"),
                              &registration)) {
    return -1;
  }
  std::vector<std::string> fds = base::SplitString(
      registration, " ", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  int event_fd = -1;
  // "7 9" gives 7. The number can be used directly by a test whose monitor runs in the same
  // process.
  if (fds.size() != 2 || !base::StringToInt(fds[0], &event_fd)) return -1;
  return event_fd;
}

std::vector<std::string> FakeCgroupTree::Reports() const {
  std::string text;
  // The result is not checked: without a file, as after ClearReports, the text stays empty and
  // there are no lines.
  base::ReadFileToString(dir_.GetPath().Append("metrics.log"), &text);
  return base::SplitString(text, "\n", base::KEEP_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY);
}

void FakeCgroupTree::ClearReports() {
  base::DeleteFile(dir_.GetPath().Append("metrics.log"));
}

}  // namespace ondrel::cgroupstats
