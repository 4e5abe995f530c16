// A fake cgroup v1 tree in a temporary directory (cpuacct, memory and cpu
// hierarchies) that the cgroup library stand-in reads while it lives, and a
// temporary file that takes the metrics library stand-in's reports.

#ifndef TOOLS_CGROUP_TEST_FAKE_CGROUP_TREE_H_
#define TOOLS_CGROUP_TEST_FAKE_CGROUP_TREE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"

namespace ondrel::cgroupstats {

class FakeCgroupTree {
 public:
  // |combined|: CPU accounting and memory share one "cpuacct,memory" root.
  explicit FakeCgroupTree(bool combined = false);
  ~FakeCgroupTree();

  base::FilePath cpuacct() const;
  base::FilePath memory() const;
  base::FilePath cpu() const;
  base::FilePath socket_path() const;

  // Makes the cgroup directory (and its parents) below |hierarchy|, with
  // one process or none.
  base::FilePath AddCgroup(const base::FilePath& hierarchy,
                           const std::string& name, bool with_process);
  void SetHasProcess(const base::FilePath& cgroup, bool with_process);
  void Write(const base::FilePath& cgroup, const std::string& file,
             const std::string& text);
  void SetCounter(const base::FilePath& cgroup, const std::string& file,
                  uint64_t value);

  // Makes a memory cgroup with one process and a limit, holding the files
  // that an OOM registration opens.
  base::FilePath AddLimitedMemoryCgroup(const std::string& name);
  // The eventfd that a monitor registered in |cgroup| ("<eventfd>
  // <oom_control fd>" in its cgroup.event_control), which the kernel would
  // signal; -1 when there is no registration.
  int RegisteredOomEventFd(const base::FilePath& cgroup) const;

  // The reports written so far, one line each.
  std::vector<std::string> Reports() const;
  void ClearReports();

 private:
  base::ScopedTempDir dir_;
  bool combined_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> root_override_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> metrics_override_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> socket_override_;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_TEST_FAKE_CGROUP_TREE_H_
