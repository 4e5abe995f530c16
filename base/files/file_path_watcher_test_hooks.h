// Lets tests make the inotify watches of FilePathWatcher fail, to reach the
// error paths (the system's watch limit) that cannot be provoked safely on a
// shared machine.
#ifndef BASE_FILES_FILE_PATH_WATCHER_TEST_HOOKS_H_
#define BASE_FILES_FILE_PATH_WATCHER_TEST_HOOKS_H_

namespace base::internal {

// While true, adding a watch fails as if the watch limit were reached.
void SetInotifyWatchLimitReachedForTesting(bool reached);

}  // namespace base::internal

#endif  // BASE_FILES_FILE_PATH_WATCHER_TEST_HOOKS_H_
