// Lets tests make the inotify watches of FilePathWatcher fail, to reach the
// error paths (the system's watch limit) that cannot be provoked safely on a
// shared machine, and count what following a recursive target costs.
#ifndef BASE_FILES_FILE_PATH_WATCHER_TEST_HOOKS_H_
#define BASE_FILES_FILE_PATH_WATCHER_TEST_HOOKS_H_

#include <sys/types.h>

#include <cstddef>
#include <set>

namespace base::internal {

// Entries below recursively watched targets listed so far, by every watcher
// of the process.
size_t DirectoriesWalkedForTesting();

// While true, adding a watch fails as if the watch limit were reached.
void SetInotifyWatchLimitReachedForTesting(bool reached);

// The inode numbers that the kernel holds watches on for the process's
// watchers, from /proc/self/fdinfo of the inotify descriptor.
std::set<ino_t> InotifyWatchedInodesForTesting();

}  // namespace base::internal

#endif  // BASE_FILES_FILE_PATH_WATCHER_TEST_HOOKS_H_
