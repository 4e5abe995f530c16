// DeletionScope: the directories inside which the daemon may delete the
// files that dump-directory entries name. An entry is outside input (other
// crash writers add them), so a path it names elsewhere is never deleted.

#ifndef CRASH_LINUX_DELETION_SCOPE_H_
#define CRASH_LINUX_DELETION_SCOPE_H_

#include <vector>

#include "base/files/file_path.h"

namespace ondrel {

class DeletionScope {
 public:
  enum class Result {
    // Deleted, or there was nothing to delete.
    kDeleted,
    // Not directly inside one of the directories: left alone.
    kOutside,
    // Inside, but the deletion failed (errno tells why).
    kFailed,
  };

  explicit DeletionScope(std::vector<base::FilePath> directories);
  DeletionScope(const DeletionScope&);
  DeletionScope& operator=(const DeletionScope&);
  ~DeletionScope();

  // Deletes |path| (a file, a link itself, or an empty directory) when its
  // parent directory, with every link on the way resolved, is one of the
  // directories. The check is made on the directory the deletion then
  // happens in (by device and inode), so renaming or relinking a
  // directory on the way cannot redirect it; the last component is never
  // followed.
  Result Delete(const base::FilePath& path) const;

 private:
  std::vector<base::FilePath> directories_;
};

}  // namespace ondrel

#endif  // CRASH_LINUX_DELETION_SCOPE_H_
