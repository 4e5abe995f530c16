/*
 * Walks a directory, and its subdirectories if asked, giving one path for each Next(). One
 * directory at a time is read whole into directory_entries_ and sorted, while directories still to
 * be visited wait on the pending_paths_ stack. GetInfo() describes the entry that the last Next()
 * returned, so it has to be called before the next step.
 */
#include "base/files/file_enumerator.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace base {

Time FileEnumerator::FileInfo::GetLastModifiedTime() const {
  return Time::FromTimeSpec(stat_.st_mtim);
}

FileEnumerator::FileEnumerator(const FilePath& root_path, bool recursive,
                               int file_type)
    : FileEnumerator(root_path, recursive, file_type, std::string()) {}

FileEnumerator::FileEnumerator(const FilePath& root_path, bool recursive,
                               int file_type, const std::string& pattern)
    : root_path_(root_path),
      recursive_(recursive),
      file_type_(file_type),
      pattern_(pattern) {
  // Nothing is read yet: the first Next() opens the root, which is itself not returned.
  pending_paths_.push_back(root_path);
}

FileEnumerator::~FileEnumerator() = default;

// A directory that cannot be opened leaves the list empty, so Next() passes over it just like an
// empty one.
void FileEnumerator::ReadDirectory(const FilePath& dir) {
  directory_entries_.clear();
  current_index_ = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.value().c_str()),
                                             &closedir);
  if (!handle) return;
  while (dirent* entry = readdir(handle.get())) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    FileInfo info;
    info.filename_ = FilePath(entry->d_name);
    FilePath full_path = dir.Append(info.filename_);
    // Skips entries that cannot be examined, such as a file deleted since readdir listed it.
    if (lstat(full_path.value().c_str(), &info.stat_) != 0) continue;
    // Taken before a link's data is replaced by its target's, so a link to a directory can be
    // reported as a directory without being entered.
    info.is_own_directory_ = S_ISDIR(info.stat_.st_mode);
    // Without SHOW_SYM_LINKS a link shows what it points to; a dangling
    // link stays a link (reported as a file).
    if (S_ISLNK(info.stat_.st_mode) && !(file_type_ & SHOW_SYM_LINKS)) {
      struct stat target;
      if (stat(full_path.value().c_str(), &target) == 0) info.stat_ = target;
    }
    directory_entries_.push_back(std::move(info));
  }
  // readdir gives no fixed order; sorting makes the order within a directory repeatable.
  std::sort(directory_entries_.begin(), directory_entries_.end(),
            [](const FileInfo& a, const FileInfo& b) {
              return a.filename_ < b.filename_;
            });
}

// Filters only what is returned, not what is entered: with "*.txt" a directory "sub" is not
// reported, but the matching files inside it are.
bool FileEnumerator::ShouldReturn(const FileInfo& info) const {
  if (!pattern_.empty() &&
      fnmatch(pattern_.c_str(), info.filename_.value().c_str(), 0) != 0) {
    return false;
  }
  return info.IsDirectory() ? (file_type_ & DIRECTORIES) != 0
                            : (file_type_ & FILES) != 0;
}

// For a root with directories a and b and a file c, a recursive walk for files and directories
// returns a, b, c, then the contents of b, then those of a, because the last directory pushed is
// read first.
FilePath FileEnumerator::Next() {
  while (true) {
    while (current_index_ < directory_entries_.size()) {
      const FileInfo& info = directory_entries_[current_index_++];
      FilePath full_path = current_directory_.Append(info.filename_);
      // Recurse only into real directories, so link loops cannot trap us.
      if (recursive_ && info.is_own_directory_) {
        pending_paths_.push_back(full_path);
      }
      if (ShouldReturn(info)) {
        has_current_ = true;
        return full_path;
      }
    }
    // The empty path marks the end, and later calls return it again.
    if (pending_paths_.empty()) {
      has_current_ = false;
      return FilePath();
    }
    current_directory_ = pending_paths_.back();
    pending_paths_.pop_back();
    ReadDirectory(current_directory_);
  }
}

FileEnumerator::FileInfo FileEnumerator::GetInfo() const {
  if (!has_current_ || current_index_ == 0) return FileInfo();
  // Next() has already moved the index past the entry it returned, hence the minus one.
  return directory_entries_[current_index_ - 1];
}

}  // namespace base
