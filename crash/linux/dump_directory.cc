/*
 * Locates the crash dump directory, guards it with a lock on a file inside it, and empties it. The
 * lock object opens the lockfile when asked to lock, keeps the descriptor until it unlocks, and
 * unlocks at the latest when destroyed. Clearing takes the same lock without waiting and holds it
 * to the end, so it gives up at once if another holder is at work. The lock is advisory: it holds
 * back only code that takes it too.
 */
#include "crash/linux/dump_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/command_line.h"
#include "base/files/file.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_split.h"
#include "service_base/path_provider.h"

namespace ondrel {

base::FilePath GetDumpDirectory() {
  std::string path =
      base::CommandLine::ForCurrentProcessOrEmpty().GetSwitchValueASCII(
          kMinidumpPathSwitch);
  if (path.empty()) path = kDefaultMinidumpDir;
  return NormalizeDumpPath(GetHomePath(path));
}

// Works on the text alone. It drops "." and repeated slashes but keeps "..", since the component
// before it may be a link and removing both could name another directory. With /home as the
// current directory, "a//b/./c" becomes "/home/a/b/c", and an empty path becomes "/home".
base::FilePath NormalizeDumpPath(const base::FilePath& path) {
  std::string text = path.value();
  if (text.empty() || text[0] != '/') {
    base::FilePath current;
    if (!base::GetCurrentDirectory(&current)) current = base::FilePath("/");
    text = current.value() + "/" + text;
  }
  std::string normalized;
  for (const std::string_view component :
       base::SplitStringPiece(text, "/", base::KEEP_WHITESPACE,
                              base::SPLIT_WANT_NONEMPTY)) {
    if (component == ".") continue;
    normalized += '/';
    normalized += component;
  }
  return base::FilePath(normalized.empty() ? "/" : normalized);
}

DumpDirectoryLock::DumpDirectoryLock(const base::FilePath& dump_dir)
    : dump_dir_(dump_dir),
      lockfile_path_(dump_dir.Append(kLockfileName)),
      metadata_path_(dump_dir.Append(kMetadataName)) {}

DumpDirectoryLock::~DumpDirectoryLock() { Unlock(); }

bool DumpDirectoryLock::Lock() { return Acquire(/*wait=*/true); }

bool DumpDirectoryLock::TryLock() { return Acquire(/*wait=*/false); }

bool DumpDirectoryLock::Acquire(bool wait) {
  // Locks are not counted: after two successful calls a single Unlock releases the directory.
  if (is_locked()) return true;
  base::File::Error error = base::File::FILE_OK;
  if (!base::CreateDirectoryAndGetError(dump_dir_, &error)) {
    LOG(ERROR) << "Failed to create directory " << dump_dir_
               << ". error = " << error;
    return false;
  }
  // Only makes sure the file exists; closed when locking ends.
  base::ScopedFD creator(HANDLE_EINTR(open(
      lockfile_path_.value().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  if (!creator.is_valid()) {
    LOG(ERROR) << "open lockfile failed " << lockfile_path_;
    return false;
  }
  base::ScopedFD fd(
      HANDLE_EINTR(open(lockfile_path_.value().c_str(), O_RDONLY | O_CLOEXEC)));
  if (!fd.is_valid()) {
    PLOG(ERROR) << "Error opening " << lockfile_path_;
    return false;
  }
  // flock belongs to the open file description, so two of these objects exclude each other even
  // within one process.
  if (HANDLE_EINTR(flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB))) < 0) {
    // A lock held elsewhere is an ordinary answer for TryLock, so it is not logged as an error.
    if (!wait && errno == EWOULDBLOCK) return false;
    PLOG(ERROR) << "Error locking " << fd.get();
    return false;
  }
  // The member takes over the descriptor; if fd kept it, returning would close it and drop the
  // lock.
  lockfile_fd_ = fd.release();
  return true;
}

void DumpDirectoryLock::Unlock() {
  if (!is_locked()) return;
  if (HANDLE_EINTR(flock(lockfile_fd_, LOCK_UN)) < 0) {
    PLOG(ERROR) << "Error locking " << lockfile_fd_;
  }
  // Closing drops a lock that the unlock failed to drop.
  close(lockfile_fd_);
  lockfile_fd_ = -1;
}

bool ClearDumpDirectory(const base::FilePath& dump_dir) {
  // Has to come before the lock, because Acquire would create a missing directory.
  if (!base::DirectoryExists(dump_dir)) return true;
  DumpDirectoryLock lock(dump_dir);
  if (!lock.TryLock()) return false;
  bool cleared = true;
  base::FileEnumerator entries(dump_dir, /*recursive=*/false,
                               base::FileEnumerator::FILES |
                                   base::FileEnumerator::DIRECTORIES |
                                   base::FileEnumerator::SHOW_SYM_LINKS);
  for (base::FilePath entry = entries.Next(); !entry.empty();
       entry = entries.Next()) {
    // The lockfile must stay. If it were removed, another process could create a new one and lock
    // that while this lock is still held on the old file. The metadata file gets no such
    // exception.
    if (entry == lock.lockfile_path()) continue;
    // A failure is remembered, but the remaining entries are still tried.
    cleared &= base::DeletePathRecursively(entry);
  }
  // The entries it listed are gone.
  cleared &= truncate(lock.lockfile_path().value().c_str(), 0) == 0;
  return cleared;
}

}  // namespace ondrel
