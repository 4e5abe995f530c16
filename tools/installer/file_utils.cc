/*
 * Wraps the file-system calls the installer needs for checking kinds, listing and deleting. The
 * three kind checks share one lstat() helper, so a link is judged as a link and a failed lstat()
 * reads as "no". Tree removal builds on them: it lists a directory, recurses into real
 * subdirectories, unlinks the other children and then removes the emptied directory.
 */
#include "tools/installer/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/installer/installer_log.h"

namespace installer {
namespace {

// lstat() with the failure line logged under the caller's name.
bool LstatFor(const char* function, const std::string& path, struct stat* st) {
  // The caller passes its own __func__, so the log line names the public check and not this
  // helper.
  if (lstat(path.c_str(), st) == 0) return true;
  InstallerLog(LogLevel::kError, function, "Failed in stat() returns %s\n",
               strerror(errno));
  return false;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return LstatFor(__func__, path, &st) && S_ISREG(st.st_mode);
}

bool IsEmptyFile(const std::string& path) {
  struct stat st;
  return LstatFor(__func__, path, &st) && S_ISREG(st.st_mode) &&
         st.st_size == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return LstatFor(__func__, path, &st) && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) {
  return RemoveFileAt(AT_FDCWD, path);
}

bool RemoveFileAt(int dir_fd, const std::string& name) {
  if (unlinkat(dir_fd, name.c_str(), 0) != 0) {
    InstallerLog(LogLevel::kError, "RemoveFile",
                 "Failed in unlink() returns %s\n", strerror(errno));
  }
  return true;
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  if (!IsDir(path)) {
    LOG_ERROR("%s is not a directory\n", path.c_str());
    return false;
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    LOG_ERROR("Failed in opendir %s %s", path.c_str(), strerror(errno));
    return false;
  }
  // readdir() returns null both at the end and on an error; only errno tells them apart, so it has
  // to start at zero.
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names->push_back(entry->d_name);
  }
  // Read before closedir(), which may overwrite errno.
  bool ok = errno == 0;
  closedir(dir);
  return ok;
}

bool RemoveDirectory(const std::string& path) {
  if (!IsDir(path)) {
    LOG_ERROR("%s is not a directory\n", path.c_str());
    return false;
  }
  // The names are collected first, so no directory stream stays open during the recursion or while
  // children vanish.
  std::vector<std::string> names;
  if (!ListDirectory(path, &names)) {
    LOG_ERROR("Failed in ListDirectory()\n");
    return false;
  }
  for (const std::string& name : names) {
    std::string child = path + "/" + name;
    if (IsDir(child)) {
      if (!RemoveDirectory(child)) {
        LOG_ERROR("Failed to remove child %s\n", child.c_str());
        return false;
      }
    } else {
      RemoveFile(child);
    }
  }
  // rmdir() refuses a directory that still has entries, so a child that RemoveFile() could not
  // unlink shows up here as false.
  return rmdir(path.c_str()) == 0;
}

}  // namespace installer
