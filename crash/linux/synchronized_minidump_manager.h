// SynchronizedMinidumpManager: locked access to the dump directory's
// bookkeeping, the base of every user of the directory in this process
// (the crash uploader and the feedback reporter).
//
// While the directory's lock is held, the manager keeps the lock file's
// entries and the metadata (the upload rate limit) in memory; unlocking
// writes both back. Every operation blocks on file I/O and, for the lock,
// on other holders: a manager lives on one sequence that may block (its
// subclass's worker sequence) and is used from there only.
//
// Bookkeeping rules:
// - A lock-file line that is not a valid entry is dropped with a WARNING;
//   the other entries stay. (Only an unreadable lock file resets the list.)
// - A missing or malformed metadata file resets the rate limit; the
//   entries stay.
// - The directory is created 0700 and the two files 0600: dumps hold
//   process memory.
// - The lock file is rewritten in place and never emptied first
//   (lockfile_rewrite.h): a kill or power loss during a rewrite loses no
//   entry. The metadata file is replaced whole (a renamed temporary file).
// - The lock file never grows past what is read back (kMaxLockfileSize):
//   AppendDump refuses an entry that would take it there (ERROR).

#ifndef CRASH_LINUX_SYNCHRONIZED_MINIDUMP_MANAGER_H_
#define CRASH_LINUX_SYNCHRONIZED_MINIDUMP_MANAGER_H_

#include <optional>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/time/clock.h"
#include "base/values.h"
#include "crash/linux/dump_directory.h"
#include "crash/linux/dump_info.h"

namespace ondrel {

class SynchronizedMinidumpManager {
 public:
  // At most this many entries are counted in one rate-limit period.
  static constexpr int kRatelimitPeriodMaxDumps = 100;
  static constexpr double kRatelimitPeriodSeconds = 86400.0;

  SynchronizedMinidumpManager(const SynchronizedMinidumpManager&) = delete;
  SynchronizedMinidumpManager& operator=(const SynchronizedMinidumpManager&) =
      delete;
  // Releases the lock when it is held (writing the bookkeeping back).
  virtual ~SynchronizedMinidumpManager();

 protected:
  // |dump_dir| is normalised; nothing is touched yet. |clock| (not owned;
  // null: the wall clock) times the rate limit.
  explicit SynchronizedMinidumpManager(const base::FilePath& dump_dir,
                                       const base::Clock* clock = nullptr);

  // The locked work of a subclass, run by RunLocked.
  virtual bool DoWork() = 0;

  // Locks, runs DoWork and unlocks; false when the lock failed, else what
  // DoWork returned.
  bool RunLocked();
  // Locks and unlocks at once: creates the directory and both files when
  // they are missing. Whether the lock was taken.
  bool PrepareDumpDirectory();
  // Whether entries or files wait in the directory; works without the lock.
  bool HasPendingDumps();

  // Lock held for all of these.
  std::vector<DumpInfo> ListDumps();
  bool ReplaceDumpList(const std::vector<DumpInfo>& dumps);
  bool AppendDump(const DumpInfo& dump);
  bool UploadAllowed();
  bool CountUpload();
  bool UncountUpload();
  bool RestartRatePeriod();

  // Counts the directory's entries other than the two bookkeeping files
  // and, when |remove| is set, deletes them (without recursion). Meant for
  // the end of a pass, when every listed entry has been dealt with. Those
  // that |keep| (when set) tells to stay for a later pass are neither
  // counted nor deleted.
  using KeepCallback = base::RepeatingCallback<bool(const base::FilePath&)>;
  int RemoveUnlistedFiles(bool remove, const KeepCallback& keep = {});

  // Lock and unlock for a subclass whose locked work spans several tasks
  // of its sequence (RunLocked brackets one call). Waits while another
  // holder has the lock.
  bool LockDumpDirectory();
  void UnlockDumpDirectory();
  bool is_locked() const { return lock_.is_locked(); }

  const base::FilePath& dump_dir() const { return lock_.dump_dir(); }
  int lockfile_fd() const { return lock_.lockfile_fd(); }

 private:
  bool LoadState();
  bool CreateEmptyState();
  bool StoreState(const base::Value::List& dumps,
                  const base::Value::Dict& metadata);
  base::Value::Dict* Ratelimit();
  double NowInSeconds() const;

  DumpDirectoryLock lock_;
  const base::Clock* const clock_;
  // Present only while the lock is held.
  std::optional<base::Value::Dict> metadata_;
  std::optional<base::Value::List> dumps_;
  // Set by LoadState when the metadata file was missing or malformed.
  bool metadata_created_ = false;
  // The lock file's size when it was loaded, and the bytes of the lines
  // AppendDump added since.
  size_t loaded_size_ = 0;
  size_t appended_size_ = 0;
};

}  // namespace ondrel

#endif  // CRASH_LINUX_SYNCHRONIZED_MINIDUMP_MANAGER_H_
