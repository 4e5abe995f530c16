/*
 * Keeps finished logs as numbered files in one directory, tracked by an index sorted by id and a
 * running byte total. A save makes room, writes the file, registers it and tries to hand out a
 * log; an acknowledgement deletes its file and tries the next. The index and totals are touched on
 * the storage thread alone, which is why they need no lock; other threads read the total through
 * an atomic copy. Initialize belongs before the first save, because files left on disk raise the
 * next id only once they are registered.
 */
#include "metrics/dock_storage_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/check.h"
#include "base/files/file.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"

namespace ondrel {

namespace {
// Octal: everything for the owner, passage without listing for the group, nothing for others.
constexpr int kDirectoryMode = 0710;

// Whether |metrics|, read from the file of |id|, is a record as the store
// writes it: a file cut short (by a crash or a power loss while an earlier
// version wrote it in place) may still parse, but it lacks the fields
// written last, or all of them.
bool IsWholeRecord(const DockMetrics& metrics, uint64_t id) {
  // An empty file parses as a message with default values, so "met.0" would pass the id test with
  // index 0; the empty payload gives it away. SaveMetrics refuses empty logs and sets the user
  // agent, so a record it wrote in full passes.
  return metrics.index() == id && !metrics.payload().empty() &&
         !metrics.user_agent().empty();
}
}  // namespace

DockStorageManager::DockStorageManager(const base::FilePath& directory,
                                       const std::string& prefix,
                                       uint64_t budget, Delegate* delegate)
    : directory_(directory),
      prefix_(prefix),
      budget_(budget),
      delegate_(delegate) {
  // Started in the body, once the members that tasks use have been set up.
  CHECK(thread_.Start());
}

DockStorageManager::~DockStorageManager() {
  // Before the weak pointers go: tasks still queued run against a whole
  // object.
  thread_.Stop();
}

bool DockStorageManager::OnStorageThread() const {
  return thread_.task_runner()->RunsTasksInCurrentSequence();
}

void DockStorageManager::FlushForTesting(base::OnceClosure done) {
  // The empty task queues behind everything posted earlier, and the reply returns to the calling
  // sequence, which must be able to run tasks.
  thread_.task_runner()->PostTaskAndReply(FROM_HERE, base::BindOnce([] {}),
                                          std::move(done));
}

uint64_t DockStorageManager::RoomForOtherProcesses() const {
  // Relaxed order is enough: the number stands alone and no other data is read on the strength of
  // it.
  const uint64_t stored = stored_bytes_.load(std::memory_order_relaxed);
  const uint64_t reserved = budget_ / 2;
  // With a budget of 1000, 500 is reserved: 200 stored leaves 300, and 500 or more leaves 0.
  // Comparing first keeps the unsigned subtraction from wrapping.
  return stored + reserved >= budget_ ? 0 : budget_ - reserved - stored;
}

void DockStorageManager::SetTotalSize(uint64_t total) {
  total_size_ = total;
  stored_bytes_.store(total, std::memory_order_relaxed);
}

uint64_t DockStorageManager::DefaultCleanupRequest() const {
  // The product is cut to whole bytes, and a float holds about 24 significant bits, so for a large
  // budget this is a close tenth, not an exact one.
  return static_cast<uint64_t>(static_cast<float>(budget_) * 0.1f);
}

void DockStorageManager::Initialize() {
  if (!OnStorageThread()) {
    thread_.task_runner()->PostTask(
        base::Location("Initialize"),
        base::BindOnce(&DockStorageManager::Initialize,
                       weak_factory_.GetWeakPtr()));
    return;
  }
  LOG(INFO) << "Starting metrics storage";
  base::File::Error error = base::File::FILE_OK;
  if (!base::CreateDirectoryAndGetError(directory_, &error)) {
    LOG(ERROR) << "Failed to create " << directory_.value() << ": "
               << base::File::ErrorToString(error);
    return;
  }
  // Creation succeeds for a directory that already exists and is subject to the umask, so the mode
  // is set explicitly on each start.
  if (!base::SetPosixFilePermissions(directory_, kDirectoryMode)) {
    LOG(ERROR) << "Could not change file permissions for "
               << directory_.value() << ": "
               << base::File::ErrorToString(base::File::GetLastFileError());
    return;
  }
  base::FileEnumerator files(directory_, /*recursive=*/false,
                             base::FileEnumerator::FILES);
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
    RegisterFile(path);
  // Has to follow the loop, since the total is complete only when every file is registered.
  Cleanup(DefaultCleanupRequest());
}

// Enters one file in the index and adds its size to the total. Files it cannot account for are
// deleted, because space used by a file outside the index would escape the budget.
void DockStorageManager::RegisterFile(const base::FilePath& path) {
  CHECK(OnStorageThread());
  const std::string base_name = path.BaseName().value();
  if (!base_name.starts_with(prefix_)) {
    LOG(WARNING) << "Removing " << base_name
                 << " as it does not have the prefix \"" << prefix_ << "\".";
    base::DeleteFile(path);
    return;
  }
  struct stat info;
  if (stat(path.value().c_str(), &info) != 0) {
    LOG(WARNING) << "Removing " << path.value()
                 << " as file size can not be computed.";
    base::DeleteFile(path);
    return;
  }
  const uint64_t id = GetFileId(path);
  // Of two files with one id, the one registered first stays.
  auto existing = index_.find(id);
  if (existing != index_.end() && existing->second.path != path) {
    // "met.5" and "met.05" name one id: keeping both would orphan one
    // file and count its size twice.
    LOG(WARNING) << "Removing " << path.value() << " as its id " << id
                 << " is already used by " << existing->second.path.value();
    base::DeleteFile(path);
    return;
  }
  uint64_t total = total_size_;
  if (existing != index_.end())
    total -= existing->second.size;  // Rewritten in place.
  // Counts the space allocated, not the length: a 100-byte file occupying one 4096-byte block has
  // 8 units and counts as 4096.
  const uint64_t size = static_cast<uint64_t>(info.st_blocks) * 512;
  // The age starts at registration, so a file found at startup counts as new, and pass 0 makes it
  // eligible for the next upload.
  index_[id] = MetricsFileInfo{path, size, 0, base::TimeTicks::Now()};
  SetTotalSize(total + size);
}

uint64_t DockStorageManager::GetFileId(const base::FilePath& path) {
  CHECK(OnStorageThread());
  // The id is the run of digits at the end: "met.12" gives 12. The prefix must therefore end in a
  // non-digit, or its own digits would join the id.
  const std::string base_name = path.BaseName().value();
  const size_t last_non_digit = base_name.find_last_not_of("0123456789");
  const std::string digits = last_non_digit == std::string::npos
                                 ? base_name
                                 : base_name.substr(last_non_digit + 1);
  uint64_t id = 0;
  // Without trailing digits the conversion fails and the id stays 0.
  if (!base::StringToUint64(digits, &id)) {
    LOG(ERROR) << "String to size_t conversion failed for: " << base_name;
  }
  return id;
}

bool DockStorageManager::GetNextFilePath(base::FilePath* path) {
  CHECK(OnStorageThread());
  if (ids_exhausted_)
    return false;
  // Starts above the ids handed out in this run, then rises above the highest stored one: with 8
  // as the lowest unused id and 11 stored, the next is 12. With an empty index it stays 8, so a
  // deleted log's number is not used again.
  uint64_t id = lowest_unused_id_;
  if (!index_.empty()) {
    const uint64_t highest = index_.rbegin()->first;
    if (highest == std::numeric_limits<uint64_t>::max())
      return false;  // The next id would wrap onto a stored file.
    id = std::max(id, highest + 1);
  }
  *path = directory_.Append(prefix_ + base::NumberToString(id));
  return true;
}

// Frees space from the lowest id upwards until the total is down to the budget less |request|.
// With a budget of 1000 and a request of 100 the limit is 900: at 950, removing a 60-byte file
// gives 890 and the loop stops at the next file that is not over age. Below the limit nothing is
// removed, whatever its age.
void DockStorageManager::Cleanup(uint64_t request) {
  CHECK(OnStorageThread());
  if (request > budget_) {
    LOG(INFO) << "Cleanup request for more than max storage.";
    // A larger request would wrap the subtraction below to a huge limit.
    request = budget_;
  }
  const uint64_t limit = budget_ - request;
  if (total_size_ < limit)
    return;
  const base::TimeTicks now = base::TimeTicks::Now();
  for (auto entry = index_.begin(); entry != index_.end();) {
    if (now - entry->second.registered <= kMaxFileAge &&
        total_size_ <= limit) {
      break;
    }
    // It was answered as stored: the tablet never gets it.
    LOG(ERROR) << "Cleanup: removed metrics file : " << entry->first << " ("
               << entry->second.size << " bytes, unsent; the store holds "
               << total_size_ << " of its " << budget_ << " bytes)";
    // Taken before the removal, which invalidates |entry|. If the deletion fails, the entry stays
    // and the loop moves on to the next file.
    auto next = std::next(entry);
    RemoveFileEntry(entry);
    entry = next;
  }
}

bool DockStorageManager::RemoveFileEntry(Index::iterator entry) {
  CHECK(OnStorageThread());
  if (!base::DeleteFile(entry->second.path)) {
    LOG(ERROR) << "Failed to delete file: " << entry->second.path.value();
    // The file still takes up space, so its entry and its share of the total remain.
    return false;
  }
  // Must precede the erase, which destroys the size being read.
  SetTotalSize(total_size_ - entry->second.size);
  index_.erase(entry);
  return true;
}

void DockStorageManager::SaveMetrics(const std::string& log,
                                     const std::string& hash,
                                     const std::string& signature) {
  if (!OnStorageThread()) {
    thread_.task_runner()->PostTask(
        base::Location("SaveMetrics"),
        base::BindOnce(&DockStorageManager::SaveMetrics,
                       weak_factory_.GetWeakPtr(), log, hash, signature));
    return;
  }
  if (log.empty())
    return;
  Cleanup(DefaultCleanupRequest());

  base::FilePath path;
  if (!GetNextFilePath(&path)) {
    LOG(ERROR) << "Unable to save metrics, no file id is left after "
               << std::numeric_limits<uint64_t>::max();
    return;
  }
  DockMetrics metrics;
  metrics.set_payload(log);
  metrics.set_hash(hash);
  metrics.set_signature(signature);
  metrics.set_user_agent(kUserAgent);
  // Read back from the path in the same way as at registration, so the stored index matches the id
  // under which the file is later looked up.
  const uint64_t id = GetFileId(path);
  metrics.set_index(id);

  const std::string bytes = metrics.SerializeAsString();
  // Uploading reads with this same limit, so a larger file could be stored but never sent.
  if (bytes.size() >= kMaxFileSize) {
    LOG(WARNING) << "Unable to save metrics, file size is more than "
                 << kMaxFileSize;
    return;
  }
  // Replaced whole or not at all: a crash while writing must not leave a
  // record cut short where the next start looks for logs.
  if (!base::ImportantFileWriter::WriteFileAtomically(path, bytes)) {
    LOG(ERROR) << "Unable to save metrics file : " << path.value();
    // Its sender was already told it was stored.
    LOG(ERROR) << "Metrics log " << id << " is lost.";
    return;
  }
  // Ids advance only after a successful write; a log refused or lost earlier uses up none. At the
  // highest value adding one would wrap to 0, so a flag ends the numbering instead.
  if (id == std::numeric_limits<uint64_t>::max())
    ids_exhausted_ = true;
  else
    lowest_unused_id_ = id + 1;
  RegisterFile(path);
  // When a pass has run out of files nothing else is pending, so the save itself has to set the
  // hand-out going again.
  UploadNextFile();
}

void DockStorageManager::BeginUploadingMetrics() {
  if (!OnStorageThread()) {
    thread_.task_runner()->PostTask(
        base::Location("BeginUploadingMetrics"),
        base::BindOnce(&DockStorageManager::BeginUploadingMetrics,
                       weak_factory_.GetWeakPtr()));
    return;
  }
  if (uploading_)
    return;
  LOG(INFO) << "Begin metrics uploading.";
  uploading_ = true;
  // Makes every stored file eligible again, including those handed out earlier but never
  // acknowledged. The first pass is 1, which keeps 0 free for files not yet handed out.
  ++upload_pass_;
  UploadNextFile();
}

void DockStorageManager::StopUploadingMetrics() {
  if (!OnStorageThread()) {
    thread_.task_runner()->PostTask(
        base::Location("StopUploadingMetrics"),
        base::BindOnce(&DockStorageManager::StopUploadingMetrics,
                       weak_factory_.GetWeakPtr()));
    return;
  }
  if (uploading_)
    LOG(INFO) << "Stop metrics uploading.";
  // Only stops further hand-outs: a log already with the delegate can still be acknowledged and
  // its file deleted.
  uploading_ = false;
}

void DockStorageManager::UploadNextFile() {
  CHECK(OnStorageThread());
  if (!uploading_)
    return;
  // Newest first; each file at most once per pass.
  for (auto entry = index_.rbegin(); entry != index_.rend(); ++entry) {
    if (entry->second.pass == upload_pass_)
      continue;
    // Marked before the call, which may come back here after removing an unreadable file. If that
    // deletion fails, the mark keeps the same file from being tried without end.
    entry->second.pass = upload_pass_;
    UploadMetricsFromFile(entry->first, entry->second.path);
    // The call may have erased |entry|, so the loop must not go on with it.
    return;
  }
}

void DockStorageManager::UploadMetricsFromFile(uint64_t id,
                                               const base::FilePath& path) {
  if (!OnStorageThread()) {
    thread_.task_runner()->PostTask(
        base::Location("UploadMetricsFromFile"),
        base::BindOnce(&DockStorageManager::UploadMetricsFromFile,
                       weak_factory_.GetWeakPtr(), id, path));
    return;
  }
  std::string bytes;
  if (!base::ReadFileToStringWithMaxSize(path, &bytes, kMaxFileSize)) {
    LOG(ERROR) << "Unable to read metrics file : " << path.value()
               << ". Removing file.";
    // |path| may refer to the index entry that this call erases, so it must not be used
    // afterwards. The same holds for the two removals below.
    RemoveMetricsFileAndUploadNext(id);
    return;
  }
  auto metrics = std::make_unique<DockMetrics>();
  if (!metrics->ParseFromString(bytes)) {
    LOG(ERROR) << "Unable to serialize metrics file : " << path.value()
               << ". Removing file.";
    RemoveMetricsFileAndUploadNext(id);
    return;
  }
  if (!IsWholeRecord(*metrics, id)) {
    LOG(ERROR) << "Metrics file : " << path.value()
               << " is incomplete. Removing file.";
    RemoveMetricsFileAndUploadNext(id);
    return;
  }
  LOG(INFO) << "Uploading metrics file : " << id;
  delegate_->UploadMetrics(std::move(metrics));
}

void DockStorageManager::RemoveMetricsFileAndUploadNext(uint64_t id) {
  if (!OnStorageThread()) {
    thread_.task_runner()->PostTask(
        base::Location("RemoveMetricsFileAndUploadNext"),
        base::BindOnce(&DockStorageManager::RemoveMetricsFileAndUploadNext,
                       weak_factory_.GetWeakPtr(), id));
    return;
  }
  // The id may be gone already, for instance when the log was evicted before its acknowledgement
  // arrived.
  auto entry = index_.find(id);
  if (entry == index_.end()) {
    LOG(INFO) << "Can not find file associated with id : " << id;
    return;
  }
  LOG(INFO) << "Removed metrics file : " << id;
  RemoveFileEntry(entry);
  UploadNextFile();
}

}  // namespace ondrel
