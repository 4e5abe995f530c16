/*
 * Implements the path helpers as thin layers over POSIX calls, reporting failure through return
 * values and, in two functions, a File::Error. Whole-file writes and copies go through
 * WriteFileDescriptor, which finishes short writes, and descriptors are held in ScopedFD so that
 * early returns close them. Tree copying and deletion recurse one directory level at a time and
 * treat symbolic links as entries of their own. Move ties these together: it tries rename first,
 * then copies the tree and deletes the source. No state is kept between calls, but several
 * functions read errno straight after a failed call, so nothing may be slipped in between.
 */
#include "base/files/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace base {
namespace {

// The caller's flags decide whether a missing file is created and where writing starts. Mode 0666
// matters only together with O_CREAT and is reduced by the umask.
bool WriteFileWithFlags(const FilePath& path, std::string_view data,
                        int flags) {
  ScopedFD fd(HANDLE_EINTR(
      open(path.value().c_str(), flags | O_WRONLY | O_CLOEXEC, 0666)));
  if (!fd.is_valid()) return false;
  return WriteFileDescriptor(fd.get(), data);
}

// Takes the caller's lstat result, so a link to a directory is unlinked rather than passed to
// rmdir. ENOENT counts as success because the entry may have vanished since the lstat.
bool DeleteEntry(const FilePath& path, const struct stat& info) {
  int result = S_ISDIR(info.st_mode) ? rmdir(path.value().c_str())
                                     : unlink(path.value().c_str());
  return result == 0 || errno == ENOENT;
}

// Unique names for temporary files: "<dir>/.org.ondrel.XXXXXX".
std::string TempFileTemplate(const FilePath& dir) {
  return dir.Append(".org.ondrel.XXXXXX").value();
}

// Copies one entry and calls itself for the children of a directory. The first failure stops the
// copy and leaves what was already copied in place.
bool CopyDirectoryTree(const FilePath& from, const FilePath& to) {
  struct stat from_info;
  if (lstat(from.value().c_str(), &from_info) != 0) return false;
  if (!S_ISDIR(from_info.st_mode)) return CopyFile(from, to);
  // An existing target directory is accepted, so the copy merges into it. If the name belongs to a
  // file instead, creating the entries below it fails.
  if (mkdir(to.value().c_str(), from_info.st_mode & 07777) != 0 &&
      errno != EEXIST) {
    return false;
  }
  FileEnumerator entries(from, false,
                         FileEnumerator::FILES | FileEnumerator::DIRECTORIES |
                             FileEnumerator::SHOW_SYM_LINKS);
  for (FilePath entry = entries.Next(); !entry.empty();
       entry = entries.Next()) {
    FilePath target = to.Append(entry.BaseName());
    // Links are recreated with their stored target text, so a relative link stays relative and a
    // linked directory is not copied through the link.
    if (entries.GetInfo().IsLink()) {
      FilePath link;
      if (!ReadSymbolicLink(entry, &link) || !CreateSymbolicLink(link, target))
        return false;
    } else if (!CopyDirectoryTree(entry, target)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadFileToStringWithMaxSize(const FilePath& path, std::string* contents,
                                 size_t max_size) {
  // Clearing comes before the checks, so a refused or missing path also leaves the string empty.
  if (contents) contents->clear();
  if (path.ReferencesParent()) return false;
  ScopedFD fd(HANDLE_EINTR(open(path.value().c_str(), O_RDONLY | O_CLOEXEC)));
  if (!fd.is_valid()) return false;

  // Files under /proc and /sys report size 0, so read until the end rather
  // than trusting the size.
  constexpr size_t kChunk = 1 << 16;
  std::string buffer;
  size_t total = 0;
  while (true) {
    size_t want = kChunk;
    // Asks for one byte more than the limit allows, which tells a file of exactly max_size from a
    // longer one. With max_size 100 the first read wants 101: a 100-byte file passes and the next
    // read finds the end, while a 101-byte file brings total to 101 and fails. The loop goes on
    // only while total <= max_size, so the subtraction cannot wrap.
    if (max_size - total < want) want = max_size - total + 1;
    buffer.resize(total + want);
    ssize_t n = HANDLE_EINTR(read(fd.get(), buffer.data() + total, want));
    if (n < 0) {
      // A read error still hands over the bytes read so far. Opening a directory, for instance,
      // succeeds, but reading it fails here with nothing read.
      if (contents) contents->assign(buffer.data(), total);
      return false;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (total > max_size) {
      if (contents) contents->assign(buffer.data(), max_size);
      return false;
    }
  }
  // Drops the unused tail that resize() added ahead of the last read.
  buffer.resize(total);
  // Read in 64 KiB steps: a small file's text would otherwise keep the
  // whole step for as long as the caller keeps it.
  if (buffer.capacity() - total > 4096) buffer.shrink_to_fit();
  if (contents) *contents = std::move(buffer);
  return true;
}

bool ReadFileToString(const FilePath& path, std::string* contents) {
  // One below SIZE_MAX, so that max_size + 1, the most the reader ever asks for in total, still
  // fits in size_t.
  return ReadFileToStringWithMaxSize(path, contents, SIZE_MAX - 1);
}

bool WriteFile(const FilePath& path, std::string_view data) {
  return WriteFileWithFlags(path, data, O_CREAT | O_TRUNC);
}

bool WriteFile(const FilePath& path, std::span<const uint8_t> data) {
  return WriteFile(path,
                   std::string_view(reinterpret_cast<const char*>(data.data()),
                                    data.size()));
}

bool AppendToFile(const FilePath& path, std::string_view data) {
  // Without O_CREAT a missing file is a failure, not a new file.
  return WriteFileWithFlags(path, data, O_APPEND);
}

bool WriteFileDescriptor(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = HANDLE_EINTR(write(fd, data.data(), data.size()));
    // A result of 0 also counts as failure; since data would not shrink, the loop could otherwise
    // spin forever. Bytes already written stay written.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool PathExists(const FilePath& path) {
  // access() follows links, so a dangling link does not exist for this function although IsLink
  // reports it.
  return access(path.value().c_str(), F_OK) == 0;
}

bool PathIsReadable(const FilePath& path) {
  return access(path.value().c_str(), R_OK) == 0;
}

bool PathIsWritable(const FilePath& path) {
  return access(path.value().c_str(), W_OK) == 0;
}

bool DirectoryExists(const FilePath& path) {
  struct stat info;
  return stat(path.value().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const FilePath& path) {
  struct stat info;
  return lstat(path.value().c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool CreateDirectoryAndGetError(const FilePath& path, File::Error* error) {
  // Collect the missing ancestors, outermost last.
  std::vector<FilePath> missing;
  // Climbs until a directory exists or DirName() stops changing the path. For a/b/c with only a
  // present, missing holds a/b/c then a/b, and the reverse loop below makes a/b first.
  for (FilePath dir = path; dir != dir.DirName(); dir = dir.DirName()) {
    if (DirectoryExists(dir)) break;
    missing.push_back(dir);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->value().c_str(), 0700) == 0) continue;
    // The DirectoryExists call below may overwrite errno, so the reason for the mkdir failure is
    // kept first and put back for the caller.
    int saved_errno = errno;
    // Someone else may have made it meanwhile.
    if (DirectoryExists(*it)) continue;
    if (error) *error = File::OSErrorToFileError(saved_errno);
    errno = saved_errno;
    return false;
  }
  if (error) *error = File::FILE_OK;
  return true;
}

bool CreateDirectory(const FilePath& path) {
  return CreateDirectoryAndGetError(path, nullptr);
}

bool DeleteFile(const FilePath& path) {
  struct stat info;
  // lstat looks at the link itself, so a dangling link is found and removed instead of being taken
  // for a missing path.
  if (lstat(path.value().c_str(), &info) != 0) return errno == ENOENT;
  return DeleteEntry(path, info);
}

bool DeletePathRecursively(const FilePath& path) {
  struct stat info;
  if (lstat(path.value().c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return DeleteEntry(path, info);

  bool success = true;
  FileEnumerator entries(path, false,
                         FileEnumerator::FILES | FileEnumerator::DIRECTORIES |
                             FileEnumerator::SHOW_SYM_LINKS);
  for (FilePath entry = entries.Next(); !entry.empty();
       entry = entries.Next()) {
    // Carries on after a failure so that as much as possible is removed, while the result
    // remembers that something failed.
    success &= DeletePathRecursively(entry);
  }
  // DeleteEntry stands first so that the directory is tried even after a failed child; with && the
  // other way round it would be skipped.
  return DeleteEntry(path, info) && success;
}

bool ReplaceFile(const FilePath& from, const FilePath& to,
                 File::Error* error) {
  if (rename(from.value().c_str(), to.value().c_str()) == 0) return true;
  // The error is written only on failure; after success it keeps the caller's earlier value.
  if (error) *error = File::GetLastFileError();
  return false;
}

bool Move(const FilePath& from, const FilePath& to) {
  if (rename(from.value().c_str(), to.value().c_str()) == 0) return true;
  // EXDEV means the paths lie on different file systems, the one case where copying can help. The
  // source is deleted only once the whole copy has succeeded.
  if (errno != EXDEV) return false;
  return CopyDirectoryTree(from, to) && DeletePathRecursively(from);
}

bool CopyFile(const FilePath& from, const FilePath& to) {
  if (from.ReferencesParent() || to.ReferencesParent()) return false;
  ScopedFD in(HANDLE_EINTR(open(from.value().c_str(), O_RDONLY | O_CLOEXEC)));
  if (!in.is_valid()) return false;
  struct stat info;
  // Checked before the target is opened, so a directory or device as source does not truncate or
  // create the target.
  if (fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The mode applies only when this call creates the file, and the umask still reduces it; an
  // existing target keeps its own permissions.
  ScopedFD out(HANDLE_EINTR(open(to.value().c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                 info.st_mode & 0777)));
  if (!out.is_valid()) return false;
  char buffer[1 << 15];
  while (true) {
    ssize_t n = HANDLE_EINTR(read(in.get(), buffer, sizeof(buffer)));
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteFileDescriptor(out.get(),
                             std::string_view(buffer, static_cast<size_t>(n))))
      return false;
  }
}

bool GetFileSize(const FilePath& path, int64_t* size) {
  struct stat info;
  // stat follows links, so this is the size of the link's target. On failure *size is left
  // untouched.
  if (stat(path.value().c_str(), &info) != 0) return false;
  *size = info.st_size;
  return true;
}

bool GetFileInfo(const FilePath& path, File::Info* info) {
  struct stat stat_info;
  if (stat(path.value().c_str(), &stat_info) != 0) return false;
  info->FromStat(stat_info);
  return true;
}

bool GetPosixFilePermissions(const FilePath& path, int* mode) {
  struct stat info;
  if (stat(path.value().c_str(), &info) != 0) return false;
  *mode = static_cast<int>(info.st_mode & 07777);
  return true;
}

bool SetPosixFilePermissions(const FilePath& path, int mode) {
  return chmod(path.value().c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool GetTempDir(FilePath* path) {
  const char* tmp = getenv("TMPDIR");
  *path = FilePath(tmp && *tmp ? tmp : "/tmp");
  return true;
}

ScopedFD CreateAndOpenFdForTemporaryFileInDir(const FilePath& dir,
                                              FilePath* path) {
  // mkostemp replaces the X characters in place, so the template needs its own writable string,
  // which afterwards holds the real name.
  std::string name = TempFileTemplate(dir);
  // mkostemp creates the file with mode 0600 whatever the umask.
  ScopedFD fd(HANDLE_EINTR(mkostemp(name.data(), O_CLOEXEC)));
  if (fd.is_valid()) *path = FilePath(name);
  return fd;
}

bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file) {
  // The temporary ScopedFD closes the descriptor at the end of this statement; the file itself
  // stays on disk.
  return CreateAndOpenFdForTemporaryFileInDir(dir, temp_file).is_valid();
}

bool CreateTemporaryFile(FilePath* path) {
  FilePath dir;
  return GetTempDir(&dir) && CreateTemporaryFileInDir(dir, path);
}

bool CreateTemporaryDirInDir(const FilePath& base_dir, std::string_view prefix,
                             FilePath* new_dir) {
  std::string name = base_dir.Append(std::string(prefix) + "XXXXXX").value();
  // mkdtemp fills in the suffix and creates the directory in one step, so a name already in use is
  // not taken over.
  if (!mkdtemp(name.data())) return false;
  *new_dir = FilePath(name);
  return true;
}

bool CreateNewTempDirectory(std::string_view prefix, FilePath* new_temp_path) {
  FilePath dir;
  return GetTempDir(&dir) &&
         CreateTemporaryDirInDir(dir, prefix.empty() ? ".org.ondrel." : prefix,
                                 new_temp_path);
}

bool CreateSymbolicLink(const FilePath& target, const FilePath& symlink) {
  return ::symlink(target.value().c_str(), symlink.value().c_str()) == 0;
}

bool ReadSymbolicLink(const FilePath& symlink, FilePath* target) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(symlink.value().c_str(), buffer, sizeof(buffer));
  // readlink adds no terminator and silently cuts a long target, so a count equal to the buffer
  // size may be a cut-off path and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) {
    *target = FilePath();
    return false;
  }
  *target = FilePath(std::string_view(buffer, static_cast<size_t>(n)));
  return true;
}

FilePath MakeAbsoluteFilePath(const FilePath& input) {
  char buffer[PATH_MAX];
  // realpath needs the path to exist, so a missing file or a dangling link gives an empty path.
  if (!realpath(input.value().c_str(), buffer)) return FilePath();
  return FilePath(buffer);
}

bool GetCurrentDirectory(FilePath* path) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof(buffer))) return false;
  *path = FilePath(buffer);
  return true;
}

}  // namespace base
