#include "tools/cgroup/cgroup_directory_watcher.h"

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "platform/cgroup/cgroup.h"

namespace ondrel::cgroupstats {

CgroupDirectoryWatcher::CgroupDirectoryWatcher(Delegate* delegate,
                                               const base::FilePath& root)
    : delegate_(delegate),
      root_(root),
      task_runner_(base::SingleThreadTaskRunner::GetCurrentDefault()) {}

CgroupDirectoryWatcher::~CgroupDirectoryWatcher() = default;

void CgroupDirectoryWatcher::Start() {
  file_watcher_ = std::make_unique<base::FilePathWatcher>();
  StartWatching();
  InitiateCgroupRootDirScan();
}

void CgroupDirectoryWatcher::StartWatching() {
  if (!base::PathExists(root_)) {
    LOG(INFO) << "Directory " << root_.value() << " does not exist.";
    return;
  }
  if (!file_watcher_->Watch(
          root_, base::FilePathWatcher::Type::kRecursive,
          base::BindRepeating(&CgroupDirectoryWatcher::OnPathChanged,
                              weak_factory_.GetWeakPtr()))) {
    LOG(ERROR) << "Failed to start watching for cgroups.";
  }
}

void CgroupDirectoryWatcher::OnPathChanged(const base::FilePath& /*path*/,
                                           bool error) {
  if (error) StartWatching();
  InitiateCgroupRootDirScan();
}

// Every change in the tree (a directory made, a process written to
// cgroup.procs) comes as its own notification, and a burst of them (a
// service starting its cgroups) would queue one full scan each. At most one
// scan waits instead: every notification until it starts is covered by it,
// and one that comes while it runs posts the next scan, which sees that
// change.
void CgroupDirectoryWatcher::InitiateCgroupRootDirScan() {
  if (scan_pending_) return;
  scan_pending_ = true;
  task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("InitiateCgroupRootDirScan"),
      base::BindOnce(&CgroupDirectoryWatcher::LetQueuedNotificationsJoin,
                     weak_factory_.GetWeakPtr()));
}

// The notifications queued behind the posted scan are of changes made
// before it starts: they are handled first, so that they join it instead
// of posting another.
void CgroupDirectoryWatcher::LetQueuedNotificationsJoin() {
  task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("InitiateCgroupRootDirScan"),
      base::BindOnce(&CgroupDirectoryWatcher::ScanCgroupRootDir,
                     weak_factory_.GetWeakPtr()));
}

void CgroupDirectoryWatcher::ScanCgroupRootDir() {
  scan_pending_ = false;
  std::set<base::FilePath> present;
  base::FileEnumerator dirs(root_, true, base::FileEnumerator::DIRECTORIES);
  for (base::FilePath dir = dirs.Next(); !dir.empty(); dir = dirs.Next()) {
    if (!cgroup::CgroupHasProcesses(dir)) continue;
    present.insert(dir);
    if (!known_cgroups_.contains(dir)) delegate_->OnDirectoryAdded(dir);
  }
  for (const base::FilePath& dir : known_cgroups_) {
    if (!present.contains(dir)) delegate_->OnDirectoryRemoved(dir);
  }
  known_cgroups_ = std::move(present);
}

}  // namespace ondrel::cgroupstats
