// Whole-file and directory operations on paths.

#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/scoped_file.h"

namespace base {

// Reads the whole file into |*contents| (which is cleared first; it may be
// null to only check readability). Refuses a path with a ".." component.
bool ReadFileToString(const FilePath& path, std::string* contents);
// As above, but fails once the file is longer than |max_size|; |*contents|
// then holds the first |max_size| bytes.
bool ReadFileToStringWithMaxSize(const FilePath& path, std::string* contents,
                                 size_t max_size);

// Creates or truncates the file and writes all of |data|. Not atomic: see
// ImportantFileWriter for that.
bool WriteFile(const FilePath& path, std::string_view data);
bool WriteFile(const FilePath& path, std::span<const uint8_t> data);
bool AppendToFile(const FilePath& path, std::string_view data);
// Writes all of |data| to |fd|, going on after short writes.
bool WriteFileDescriptor(int fd, std::string_view data);

bool PathExists(const FilePath& path);
bool PathIsReadable(const FilePath& path);
bool PathIsWritable(const FilePath& path);
bool DirectoryExists(const FilePath& path);
bool IsLink(const FilePath& path);

// Creates the directory and any missing parents (mode 0700). Succeeds when
// it already exists as a directory.
bool CreateDirectoryAndGetError(const FilePath& path, File::Error* error);
bool CreateDirectory(const FilePath& path);

// Deletes a file, a symbolic link or an empty directory. A missing path is
// success.
bool DeleteFile(const FilePath& path);
// Deletes a file or a whole tree (symbolic links are removed, not
// followed). A missing path is success.
bool DeletePathRecursively(const FilePath& path);

// Renames |from| over |to| atomically (same file system).
bool ReplaceFile(const FilePath& from, const FilePath& to,
                 File::Error* error);
// Renames, or copies then deletes across file systems.
bool Move(const FilePath& from, const FilePath& to);
// Copies a regular file's bytes (and permission bits) over |to|.
bool CopyFile(const FilePath& from, const FilePath& to);

bool GetFileSize(const FilePath& path, int64_t* size);
bool GetFileInfo(const FilePath& path, File::Info* info);

// Permission bits (07777) of the file itself.
bool GetPosixFilePermissions(const FilePath& path, int* mode);
bool SetPosixFilePermissions(const FilePath& path, int mode);

// TMPDIR when set and not empty, else "/tmp".
bool GetTempDir(FilePath* path);
// A new, empty file (mode 0600) in |dir|, with a unique name.
bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file);
ScopedFD CreateAndOpenFdForTemporaryFileInDir(const FilePath& dir,
                                              FilePath* path);
bool CreateTemporaryFile(FilePath* path);
// A new directory (mode 0700) under |base_dir| named |prefix| + a unique
// suffix.
bool CreateTemporaryDirInDir(const FilePath& base_dir, std::string_view prefix,
                             FilePath* new_dir);
bool CreateNewTempDirectory(std::string_view prefix, FilePath* new_temp_path);

bool CreateSymbolicLink(const FilePath& target, const FilePath& symlink);
bool ReadSymbolicLink(const FilePath& symlink, FilePath* target);

// The canonical absolute path (symbolic links resolved); empty on failure.
FilePath MakeAbsoluteFilePath(const FilePath& input);

bool GetCurrentDirectory(FilePath* path);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
