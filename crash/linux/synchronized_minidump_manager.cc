/*
 * Keeps a dump directory's entry list and upload rate limit consistent between processes. Locking
 * reads both files into dumps_ and metadata_, the list and rate-limit methods work on that memory,
 * and unlocking writes both back before the lock is released. Without loaded state those methods
 * return false or an empty list. HasPendingDumps and RemoveUnlistedFiles look at the directory
 * itself and need no state.
 */
#include "crash/linux/synchronized_minidump_manager.h"

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/time/default_clock.h"
#include "crash/linux/lockfile_format.h"
#include "crash/linux/lockfile_rewrite.h"

namespace ondrel {
namespace {

constexpr char kRatelimitKey[] = "ratelimit";
constexpr char kPeriodStartKey[] = "period_start";
constexpr char kPeriodDumpsKey[] = "period_dumps";

// Reads |path| when it is at most |max_size| bytes.
bool ReadBookkeepingFile(const base::FilePath& path, size_t max_size,
                         std::string* text) {
  return base::ReadFileToStringWithMaxSize(path, text, max_size);
}

}  // namespace

SynchronizedMinidumpManager::SynchronizedMinidumpManager(
    const base::FilePath& dump_dir, const base::Clock* clock)
    : lock_(NormalizeDumpPath(dump_dir)),
      clock_(clock ? clock : base::DefaultClock::GetInstance()) {}

SynchronizedMinidumpManager::~SynchronizedMinidumpManager() {
  UnlockDumpDirectory();
}

bool SynchronizedMinidumpManager::RunLocked() {
  if (!LockDumpDirectory()) return false;
  const bool result = DoWork();
  UnlockDumpDirectory();
  return result;
}

bool SynchronizedMinidumpManager::PrepareDumpDirectory() {
  if (!LockDumpDirectory()) return false;
  UnlockDumpDirectory();
  return true;
}

bool SynchronizedMinidumpManager::LockDumpDirectory() {
  // Locks are not counted: a second call keeps the loaded state, and the first unlock ends it for
  // all callers.
  if (is_locked()) return true;
  if (!lock_.Lock()) return false;
  bool loaded = LoadState();
  if (!loaded) {
    // An unreadable lock file: the bookkeeping starts over.
    LOG(ERROR) << "Lockfile did not parse correctly. ";
    // This resets the rate limit too, even when the metadata file was valid. Loading again fills
    // the state from what was just written.
    loaded = CreateEmptyState() && LoadState();
  }
  // A rate limit that started over is on disk before anyone relies on it.
  if (loaded && metadata_created_) loaded = StoreState(*dumps_, *metadata_);
  if (loaded) return true;
  LOG(ERROR) << "Failed to create a new lock file!";
  UnlockDumpDirectory();
  return false;
}

void SynchronizedMinidumpManager::UnlockDumpDirectory() {
  // Written while the lock is still held, so that the next holder reads finished files. After a
  // failed load the optionals are empty and nothing is written here.
  if (is_locked() && dumps_ && metadata_) StoreState(*dumps_, *metadata_);
  lock_.Unlock();
  dumps_.reset();
  metadata_.reset();
}

bool SynchronizedMinidumpManager::LoadState() {
  std::string text;
  if (!ReadBookkeepingFile(lock_.lockfile_path(), kMaxLockfileSize, &text))
    return false;
  // The raw size, dropped lines included, is the base AppendDump counts from.
  loaded_size_ = text.size();
  appended_size_ = 0;
  ParsedLockfile parsed = ParseLockfile(text);
  for (size_t line : parsed.malformed_lines) {
    LOG(WARNING) << "Dropping malformed lockfile entry on line " << line;
  }

  std::optional<base::Value::Dict> metadata;
  // A missing file is normal on first use and only noted; one that is there but unreadable or
  // malformed is an error. Both leave |metadata| empty.
  if (!base::PathExists(lock_.metadata_path())) {
    LOG(INFO) << "Metadata doesn't exist.";
  } else {
    std::string metadata_text;
    if (ReadBookkeepingFile(lock_.metadata_path(), kMaxMetadataSize,
                            &metadata_text)) {
      metadata = ParseMetadata(metadata_text);
    }
    if (!metadata) LOG(ERROR) << "Lockfile did not parse correctly. ";
  }
  // A missing or malformed metadata file resets the rate limit only.
  metadata_created_ = !metadata;
  if (!metadata) metadata = NewMetadata();
  dumps_ = std::move(parsed.entries);
  metadata_ = std::move(metadata);
  return true;
}

bool SynchronizedMinidumpManager::CreateEmptyState() {
  return StoreState(base::Value::List(), NewMetadata());
}

bool SynchronizedMinidumpManager::StoreState(
    const base::Value::List& dumps, const base::Value::Dict& metadata) {
  std::string text;
  // Serialised before any file is touched: a failure here leaves the disk unchanged.
  if (!SerializeLockfile(dumps, &text)) return false;
  // In place: the locked file must stay the same file.
  if (!RewriteLockfile(lock_.lockfile_path(), text)) return false;
  // The metadata is not the lock: it is replaced whole, never torn.
  std::string metadata_text;
  return base::JSONWriter::WriteWithOptions(
             metadata, base::JSONWriter::OPTIONS_PRETTY_PRINT,
             &metadata_text) &&
         base::ImportantFileWriter::WriteFileAtomically(lock_.metadata_path(),
                                                        metadata_text);
}

std::vector<DumpInfo> SynchronizedMinidumpManager::ListDumps() {
  std::vector<DumpInfo> dumps;
  if (!dumps_) return dumps;
  for (const base::Value& entry : *dumps_) dumps.emplace_back(&entry);
  return dumps;
}

bool SynchronizedMinidumpManager::ReplaceDumpList(
    const std::vector<DumpInfo>& dumps) {
  if (!dumps_) return false;
  // Entries are rebuilt from DumpInfo, so keys that ToValue does not write are lost at the next
  // unlock.
  dumps_->clear();
  for (const DumpInfo& dump : dumps) dumps_->Append(dump.ToValue());
  return true;
}

bool SynchronizedMinidumpManager::AppendDump(const DumpInfo& dump) {
  if (!dump.valid()) {
    LOG(ERROR) << "Entry to be added is invalid";
    return false;
  }
  if (!dumps_) return false;
  base::Value::Dict entry = dump.ToValue();
  std::string line;
  if (!base::JSONWriter::Write(entry, &line)) return false;
  // The lines already there stay as they are and the new one goes behind
  // them (lockfile_rewrite.h); a file larger than is read back would lose
  // every entry.
  const size_t size = loaded_size_ + appended_size_ + line.size() + 2;
  // One byte more than the line and its newline is asked for, and a total of exactly
  // kMaxLockfileSize passes. With 1000 bytes loaded, a 100-byte line is checked as 1102 and then
  // counted as 101, so a 50-byte line after it is checked as 1153.
  if (size > kMaxLockfileSize) {
    LOG(ERROR) << "Entry to be added would grow the lock file past "
               << kMaxLockfileSize << " bytes, more than is read back";
    return false;
  }
  appended_size_ += line.size() + 1;
  dumps_->Append(std::move(entry));
  return true;
}

base::Value::Dict* SynchronizedMinidumpManager::Ratelimit() {
  return metadata_ ? metadata_->FindDict(kRatelimitKey) : nullptr;
}

double SynchronizedMinidumpManager::NowInSeconds() const {
  return clock_->Now().ToDoubleT();
}

bool SynchronizedMinidumpManager::UploadAllowed() {
  base::Value::Dict* ratelimit = Ratelimit();
  if (!ratelimit) return false;
  const double now = NowInSeconds();
  const double start = ratelimit->FindDouble(kPeriodStartKey).value_or(0.0);
  const int dumps = ratelimit->FindInt(kPeriodDumpsKey).value_or(-1);
  // -1 stands for a missing or mistyped count. Such a count cannot be compared, so a new period
  // starts and the upload is allowed.
  if (dumps < 0) return RestartRatePeriod();
  // A clock that reads less than a day after the epoch (not yet set after
  // boot) keeps the period.
  if (now < start && now > kRatelimitPeriodSeconds) return RestartRatePeriod();
  // Fractions are cut off: 86399.9 seconds still belong to the period, 86400 do not.
  if (std::trunc(now - start) >= kRatelimitPeriodSeconds)
    return RestartRatePeriod();
  // Only asks: counts 0 to 99 pass, and CountUpload has to record the upload.
  return dumps < kRatelimitPeriodMaxDumps;
}

bool SynchronizedMinidumpManager::RestartRatePeriod() {
  base::Value::Dict* ratelimit = Ratelimit();
  if (!ratelimit) return false;
  ratelimit->Set(kPeriodStartKey, NowInSeconds());
  ratelimit->Set(kPeriodDumpsKey, 0);
  return true;
}

bool SynchronizedMinidumpManager::CountUpload() {
  base::Value::Dict* ratelimit = Ratelimit();
  if (!ratelimit) return false;
  const int dumps = ratelimit->FindInt(kPeriodDumpsKey).value_or(-1);
  if (dumps < 0) return false;
  // At the largest int the count stays put, since adding one would overflow.
  if (dumps < std::numeric_limits<int>::max())
    ratelimit->Set(kPeriodDumpsKey, dumps + 1);
  return true;
}

bool SynchronizedMinidumpManager::UncountUpload() {
  base::Value::Dict* ratelimit = Ratelimit();
  if (!ratelimit) return false;
  const int dumps = ratelimit->FindInt(kPeriodDumpsKey).value_or(-1);
  // Stops at 0, because a negative count would make UploadAllowed start a new period.
  if (dumps >= 1) ratelimit->Set(kPeriodDumpsKey, dumps - 1);
  return true;
}

bool SynchronizedMinidumpManager::HasPendingDumps() {
  int64_t size = 0;
  // The content is not parsed, so even a lone newline counts as pending. A missing or empty lock
  // file leaves the answer to the scan.
  if (base::GetFileSize(lock_.lockfile_path(), &size) && size > 0) return true;
  base::FileEnumerator entries(dump_dir(), /*recursive=*/false,
                               base::FileEnumerator::FILES |
                                   base::FileEnumerator::DIRECTORIES |
                                   base::FileEnumerator::SHOW_SYM_LINKS);
  for (base::FilePath entry = entries.Next(); !entry.empty();
       entry = entries.Next()) {
    if (entry != lock_.lockfile_path() && entry != lock_.metadata_path())
      return true;
  }
  return false;
}

int SynchronizedMinidumpManager::RemoveUnlistedFiles(bool remove,
                                                     const KeepCallback& keep) {
  DIR* dir = opendir(dump_dir().value().c_str());
  if (!dir) {
    LOG(ERROR) << "Unable to open directory " << dump_dir();
    return 0;
  }
  // Names are collected first, since removing entries during a readdir scan may affect what it
  // returns.
  std::vector<std::string> unlisted;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kLockfileName ||
        name == kMetadataName) {
      continue;
    }
    if (keep && keep.Run(dump_dir().Append(name))) continue;
    unlisted.push_back(name);
  }
  closedir(dir);
  if (remove) {
    for (const std::string& name : unlisted) {
      LOG(INFO) << "Removing " << name << "which was not in the lockfile";
      const base::FilePath path = dump_dir().Append(name);
      // Without recursion: a file or link is unlinked (never followed), an
      // empty directory removed.
      int result = unlink(path.value().c_str());
      // unlink fails on a directory with EISDIR on Linux and EPERM by POSIX. rmdir refuses one
      // with contents, which then stays.
      if (result != 0 && (errno == EISDIR || errno == EPERM))
        result = rmdir(path.value().c_str());
      if (result != 0) {
        PLOG(INFO) << "Removing " << path.value() << " failed";
      }
    }
  }
  // Counts what was found, including entries whose removal failed.
  return static_cast<int>(unlisted.size());
}

}  // namespace ondrel
