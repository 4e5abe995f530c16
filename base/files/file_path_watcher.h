// FilePathWatcher: tells a callback when a file or directory changes, using
// inotify.
//
// The watched path need not exist yet: every directory on the way to it is
// watched, so the path appearing, disappearing or being replaced is noticed
// too. For a directory, changes of its direct entries count (kNonRecursive)
// or of anything below it, including directories created later
// (kRecursive). The callback gets the watched path itself, whatever changed
// below it, and runs on the sequence that called Watch. One change may be
// reported more than once.
#ifndef BASE_FILES_FILE_PATH_WATCHER_H_
#define BASE_FILES_FILE_PATH_WATCHER_H_

#include <memory>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"

namespace base {

class SequencedTaskRunner;

class FilePathWatcher {
 public:
  enum class Type {
    kNonRecursive,
    kRecursive,
  };

  // error is true when watching failed (for example the system's limit of
  // watches was reached); no further calls follow until Watch is called
  // again.
  using Callback = RepeatingCallback<void(const FilePath& path, bool error)>;

  class Impl;

  FilePathWatcher();
  FilePathWatcher(const FilePathWatcher&) = delete;
  FilePathWatcher& operator=(const FilePathWatcher&) = delete;
  // Stops notifications: no callback runs after this, even one already
  // queued. Must run on the sequence that called Watch.
  ~FilePathWatcher();

  // Starts watching path (absolute), replacing an earlier watch of this
  // object. False when watching cannot start (a relative path, no inotify,
  // the watch limit reached).
  bool Watch(const FilePath& path, Type type, const Callback& callback);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace base

#endif  // BASE_FILES_FILE_PATH_WATCHER_H_
