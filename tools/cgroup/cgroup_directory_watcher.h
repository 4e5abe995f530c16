// Watches one cgroup root and tells its delegate when a cgroup below it
// starts or stops holding processes.

#ifndef TOOLS_CGROUP_CGROUP_DIRECTORY_WATCHER_H_
#define TOOLS_CGROUP_CGROUP_DIRECTORY_WATCHER_H_

#include <memory>
#include <set>

#include "base/files/file_path.h"
#include "base/files/file_path_watcher.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"

namespace ondrel::cgroupstats {

class CgroupDirectoryWatcher {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnDirectoryAdded(const base::FilePath& path) = 0;
    virtual void OnDirectoryRemoved(const base::FilePath& path) = 0;
  };

  // |delegate| must outlive the watcher.
  CgroupDirectoryWatcher(Delegate* delegate, const base::FilePath& root);
  CgroupDirectoryWatcher(const CgroupDirectoryWatcher&) = delete;
  CgroupDirectoryWatcher& operator=(const CgroupDirectoryWatcher&) = delete;
  ~CgroupDirectoryWatcher();

  void Start();

 private:
  void StartWatching();
  void OnPathChanged(const base::FilePath& path, bool error);
  void InitiateCgroupRootDirScan();
  void LetQueuedNotificationsJoin();
  void ScanCgroupRootDir();

  Delegate* const delegate_;
  const base::FilePath root_;
  base::scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
  std::unique_ptr<base::FilePathWatcher> file_watcher_;
  std::set<base::FilePath> known_cgroups_;
  // A scan is posted and has not started yet: notifications until then
  // join it instead of posting scans of their own.
  bool scan_pending_ = false;
  base::WeakPtrFactory<CgroupDirectoryWatcher> weak_factory_{this};
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_CGROUP_DIRECTORY_WATCHER_H_
