/*
 * Creates a directory or vets an existing one, using lstat so that a link is judged as itself.
 */
#include "crash/linux/private_directory.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

bool IsPrivateDirectory(const base::FilePath& path) {
  struct stat info = {};
  if (lstat(path.value().c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    // No system call failed here, so errno would otherwise hold a stale value.
    errno = EACCES;
    return false;
  }
  return true;
}

bool CreatePrivateDirectory(const base::FilePath& path) {
  if (mkdir(path.value().c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  return IsPrivateDirectory(path);
}

}  // namespace ondrel
