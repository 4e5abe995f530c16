/*
 * Deletes a path only if its parent is one of a given set of directories. It opens the parent
 * once, compares that descriptor with each listed directory, and removes the last component
 * relative to the same descriptor. The listed directories are looked up again on every call, so
 * one that is missing now can match later.
 */
#include "crash/linux/deletion_scope.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "base/files/scoped_file.h"
#include "base/posix/eintr_wrapper.h"

namespace ondrel {

DeletionScope::DeletionScope(std::vector<base::FilePath> directories)
    : directories_(std::move(directories)) {}

DeletionScope::DeletionScope(const DeletionScope&) = default;
DeletionScope& DeletionScope::operator=(const DeletionScope&) = default;
DeletionScope::~DeletionScope() = default;

DeletionScope::Result DeletionScope::Delete(const base::FilePath& path) const {
  const std::string name = path.BaseName().value();
  // These names do not stand for an entry of the parent, so a check of the parent would say
  // nothing about what they lead to.
  if (path.empty() || name == "/" || name == "." || name == "..")
    return Result::kOutside;

  base::ScopedFD parent(HANDLE_EINTR(open(path.DirName().value().c_str(),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  // Answered before the directories are compared, so a missing parent counts as deleted whether or
  // not it is listed.
  if (!parent.is_valid()) {
    // No such directory: nothing there to delete.
    return errno == ENOENT ? Result::kDeleted : Result::kOutside;
  }
  struct stat parent_info = {};
  if (fstat(parent.get(), &parent_info) != 0) return Result::kOutside;

  bool inside = false;
  for (const base::FilePath& directory : directories_) {
    struct stat info = {};
    if (stat(directory.value().c_str(), &info) == 0 &&
        info.st_dev == parent_info.st_dev &&
        info.st_ino == parent_info.st_ino) {
      inside = true;
      break;
    }
  }
  if (!inside) return Result::kOutside;

  if (unlinkat(parent.get(), name.c_str(), 0) == 0 || errno == ENOENT)
    return Result::kDeleted;
  // Plain unlinkat refuses a directory, with EISDIR on Linux and EPERM under POSIX. The second
  // call removes it only if it is empty.
  if ((errno == EISDIR || errno == EPERM) &&
      unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0) {
    return Result::kDeleted;
  }
  return Result::kFailed;
}

}  // namespace ondrel
