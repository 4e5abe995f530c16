// The dump directory: crash dumps, kernel crash logs and feedback reports
// wait there until the tablet has them. Its lock file lists the pending
// entries and its metadata file keeps the upload rate limit. Every reader
// and writer of the directory, in this process and in others, holds an
// exclusive flock on the lock file while it works there.

#ifndef CRASH_LINUX_DUMP_DIRECTORY_H_
#define CRASH_LINUX_DUMP_DIRECTORY_H_

#include "base/files/file_path.h"

namespace ondrel {

inline constexpr char kMinidumpPathSwitch[] = "minidump-path";
// Below the home directory when the switch is absent or empty.
inline constexpr char kDefaultMinidumpDir[] = "minidumps";
inline constexpr char kLockfileName[] = "lockfile";
inline constexpr char kMetadataName[] = "metadata";

// The dump directory of this process, normalised (NormalizeDumpPath).
base::FilePath GetDumpDirectory();

// |path| made absolute (against the current directory), with repeated
// separators and "." components dropped and no trailing separator. Purely
// textual: ".." and links stay as they are. Paths that name the same
// directory in different spellings ("/d/", "/d//", "/d/.") compare equal
// after it.
base::FilePath NormalizeDumpPath(const base::FilePath& path);

// The exclusive lock on one dump directory. Used from one sequence at a
// time; each instance opens a descriptor of its own, so two instances
// exclude each other like two processes do.
class DumpDirectoryLock {
 public:
  explicit DumpDirectoryLock(const base::FilePath& dump_dir);
  DumpDirectoryLock(const DumpDirectoryLock&) = delete;
  DumpDirectoryLock& operator=(const DumpDirectoryLock&) = delete;
  // Releases the lock when it is held.
  ~DumpDirectoryLock();

  // Creates the directory and an empty lock file when they are missing,
  // then waits until the lock is free and takes it. False (logged) when
  // any step fails.
  bool Lock();
  // As Lock, but gives up at once, false and without a log line, when the
  // lock is held elsewhere.
  bool TryLock();
  void Unlock();

  bool is_locked() const { return lockfile_fd_ >= 0; }
  // The descriptor that holds the lock; -1 when not locked.
  int lockfile_fd() const { return lockfile_fd_; }
  const base::FilePath& dump_dir() const { return dump_dir_; }
  const base::FilePath& lockfile_path() const { return lockfile_path_; }
  const base::FilePath& metadata_path() const { return metadata_path_; }

 private:
  bool Acquire(bool wait);

  const base::FilePath dump_dir_;
  const base::FilePath lockfile_path_;
  const base::FilePath metadata_path_;
  int lockfile_fd_ = -1;
};

// Deletes everything in |dump_dir| under its lock: every entry but the lock
// file, which is emptied instead (deleting it would let a waiting writer
// lock a file nobody else sees). True when nothing is left; false when the
// lock is held elsewhere (nothing is touched then) or an entry stayed. A
// missing directory counts as cleared.
bool ClearDumpDirectory(const base::FilePath& dump_dir);

}  // namespace ondrel

#endif  // CRASH_LINUX_DUMP_DIRECTORY_H_
