// Lists the entries under a directory, optionally recursively. Hidden
// entries are included; "." and ".." and the root itself are not. Entries
// of one directory come in name order; subdirectories are visited after the
// directory that holds them. Recursion never follows symbolic links.

#ifndef BASE_FILES_FILE_ENUMERATOR_H_
#define BASE_FILES_FILE_ENUMERATOR_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/time/time.h"

namespace base {

class FileEnumerator {
 public:
  class FileInfo {
   public:
    FileInfo() = default;
    bool IsDirectory() const { return S_ISDIR(stat_.st_mode); }
    bool IsLink() const { return S_ISLNK(stat_.st_mode); }
    // The entry's own name, without its directory.
    FilePath GetName() const { return filename_; }
    int64_t GetSize() const { return stat_.st_size; }
    Time GetLastModifiedTime() const;
    const struct stat& stat() const { return stat_; }

   private:
    friend class FileEnumerator;
    struct stat stat_ = {};
    FilePath filename_;
    // The entry itself, not a link's target, is a directory.
    bool is_own_directory_ = false;
  };

  enum FileType {
    FILES = 1 << 0,
    DIRECTORIES = 1 << 1,
    // Report symbolic links as links (by default they are reported as what
    // they point to; a dangling one as a file).
    SHOW_SYM_LINKS = 1 << 4,
  };

  // |file_type| is a mask of FileType. |pattern| (fnmatch syntax, on the
  // entry's name) filters what is returned, not where recursion goes.
  FileEnumerator(const FilePath& root_path, bool recursive, int file_type);
  FileEnumerator(const FilePath& root_path, bool recursive, int file_type,
                 const std::string& pattern);
  FileEnumerator(const FileEnumerator&) = delete;
  FileEnumerator& operator=(const FileEnumerator&) = delete;
  ~FileEnumerator();

  // The next full path, or an empty path when done.
  FilePath Next();
  // The entry last returned by Next().
  FileInfo GetInfo() const;

 private:
  // Reads one directory's entries into directory_entries_.
  void ReadDirectory(const FilePath& dir);
  bool ShouldReturn(const FileInfo& info) const;

  FilePath root_path_;
  bool recursive_;
  int file_type_;
  std::string pattern_;

  FilePath current_directory_;
  std::vector<FileInfo> directory_entries_;
  size_t current_index_ = 0;
  std::vector<FilePath> pending_paths_;
  bool has_current_ = false;
};

}  // namespace base

#endif  // BASE_FILES_FILE_ENUMERATOR_H_
