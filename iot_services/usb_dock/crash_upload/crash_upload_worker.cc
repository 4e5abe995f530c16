/*
 * Works through the listed crash entries one at a time while holding the dump directory's lock,
 * and sends each one's header and file chunks through a callback that leads to the router. A pass
 * is a state machine: DoWork stops at an entry whose upload must be waited for, and the completion
 * or the timeout reaches FinishUpload, which carries on with the next entry or fails the pass.
 * EndPass or FailPass writes back what is left of the list, unlocks the directory and leaves
 * through AfterPass, which asks for the directory to be watched again and starts a pass requested
 * meanwhile. All this state belongs to one sequence, so completions are posted back to it.
 */
#include "iot_services/usb_dock/crash_upload/crash_upload_worker.h"

#include <errno.h>
#include <string.h>

#include <utility>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "base/task/bind_post_task.h"
#include "crash/linux/dump_directory.h"
#include "crash/linux/private_directory.h"

namespace ondrel {
namespace {

bool IsFeedback(const DumpInfo& entry) {
  return entry.params().reason == kFeedbackReason;
}

// The dump and its attachments both go through this, so their directories are compared in the same
// normalized form.
base::FilePath DirectoryOf(const std::string& path) {
  return NormalizeDumpPath(base::FilePath(path).DirName());
}

// Whether the sweep at the end of a pass leaves |path| for a later one;
// counts those it leaves in |kept|.
bool KeepForLaterPass(const EntryOwnership* ownership, int* kept,
                      const base::FilePath& path) {
  if (!ownership->NamedOnlyByDuplicates(path)) return false;
  ++*kept;
  return true;
}

}  // namespace

// Must run on the worker's own sequence: the task runner captured here is the one that completions
// are posted back to.
CrashUploadWorker::CrashUploadWorker(const base::FilePath& dump_dir,
                                     const base::FilePath& report_dir,
                                     SendCallback send,
                                     base::RepeatingClosure start_waiting,
                                     const base::Clock* clock)
    : SynchronizedMinidumpManager(dump_dir, clock),
      report_dir_(report_dir),
      send_(std::move(send)),
      start_waiting_(std::move(start_waiting)),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()) {}

// Between tasks a pass is open only while attempt_ is being waited for, so failing that attempt is
// enough to write back the list and release the lock.
CrashUploadWorker::~CrashUploadWorker() {
  // Normally Shutdown ended the pass already.
  if (in_pass_) Shutdown();
}

void CrashUploadWorker::ChangeUploadingState(CrashUploadSettings settings) {
  if (shutting_down_) return;
  if (in_pass_) {
    // Only the latest request is kept. Two that arrive during one pass lead to a single further
    // pass, with the settings of the second.
    next_pass_ = std::move(settings);
    return;
  }
  StartPass(std::move(settings));
}

void CrashUploadWorker::Shutdown() {
  // Set before the upload is failed, because that runs on into AfterPass, which must see the flag
  // to start nothing new.
  shutting_down_ = true;
  next_pass_.reset();
  // A waiting pass ends at once, as a failed upload.
  if (attempt_) FinishUpload(Outcome::kFailed);
}

void CrashUploadWorker::StartPass(CrashUploadSettings settings) {
  settings_ = std::move(settings);
  // Tried again at each pass until it succeeds once.
  if (!initialized_) initialized_ = PrepareDumpDirectory();
  // With nothing to do, or without the lock, no pass is opened, but AfterPass still runs;
  // otherwise nobody would watch the directory again.
  if (!HasPendingDumps() || !LockDumpDirectory()) {
    AfterPass();
    return;
  }
  in_pass_ = true;
  entries_ = ListDumps();
  // Ownership is worked out over the whole list before any entry is handled, since whether a file
  // may go with one entry depends on what the others name.
  ownership_.emplace(entries_, dump_dir().Append(kLockfileName),
                     dump_dir().Append(kMetadataName));
  next_entry_ = 0;
  uploaded_ = 0;
  // The report directory counts only while it is ours alone.
  std::vector<base::FilePath> deletable = {dump_dir()};
  if (!report_dir_.empty() && IsPrivateDirectory(report_dir_))
    deletable.push_back(report_dir_);
  deletion_scope_ = DeletionScope(std::move(deletable));
  // False means that an upload is being waited for or that the pass has already ended further down
  // the stack; in both cases ending it here would be wrong.
  if (DoWork()) EndPass();
}

bool CrashUploadWorker::DoWork() {
  while (next_entry_ < entries_.size()) {
    // An entry handled on the spot is stepped over here. One that started an upload is stepped
    // over by FinishUpload instead, so that next_entry_ moves once for each entry.
    if (HandleEntry()) return false;
    ++next_entry_;
  }
  return true;
}

bool CrashUploadWorker::HandleEntry() {
  entry_ = ownership_->OwnFiles(next_entry_);
  const DumpInfo& entry = entry_->entry;
  // This comes before the rate limit, so a duplicate uses up none of it.
  if (entry_->duplicate) {
    // Its files are the earlier entry's: it goes, and nothing with it.
    LOG(WARNING) << "Dropping crash report " << base::EscapeForLog(entry.dump())
                 << ": an earlier crash report has the same dump; nothing of "
                    "it is sent or deleted";
    return false;
  }
  bool drop = false;
  if (!settings_.opted_in) {
    LOG(INFO) << "OptInStats is false, removing crash dump";
    drop = true;
  } else if (entry.params().release_version.empty() ||
             entry.params().build_number.empty()) {
    LOG(INFO) << "DumpInfo belongs to older version, removing crash dump";
    drop = true;
  }
  // The limit is checked before drop is acted on, and once it is reached the remaining entries are
  // removed, not kept for later. An entry dropped for the reasons above is still counted.
  if (!UploadAllowed()) {
    LOG(INFO) << "Rate limit hit. Removing crash dump.";
    DropEntry(entry);
    return false;
  }
  CountUpload();
  if (drop) {
    DropEntry(entry);
    return false;
  }

  LOG(INFO) << "Uploading crash dump";
  int64_t size = 0;
  // Only whether the file exists matters here; the size is not used. An entry with no dump path is
  // not treated as gone and may still have other files to send.
  if (!entry.dump().empty() &&
      !base::GetFileSize(base::FilePath(entry.dump()), &size)) {
    // The dump is gone; its log stays and counts as unlisted later.
    DeleteAttachmentsBeside(entry, /*log_failures=*/false);
    return false;
  }

  std::string log = entry.logfile();
  std::string comments = entry.params().extra_info;
  // A feedback report's comments are replaced by a note on its log: a log of 2048 bytes gives "Log
  // size is 2048. ". A log whose size cannot be read is cleared, so it is neither sent nor deleted
  // as the uploaded log.
  if (IsFeedback(entry)) {
    int64_t log_size = 0;
    if (log.empty()) {
      comments = "Log file not specified. ";
    } else if (base::GetFileSize(base::FilePath(log), &log_size)) {
      comments = "Log size is " + std::to_string(log_size) + ". ";
    } else {
      comments = "Can't get size of " + log + ": " + strerror(errno);
      log.clear();
    }
  }
  StartUpload(entry, log, comments);
  // Waiting for the upload, or the pass is over already.
  return attempt_ != nullptr || !in_pass_;
}

void CrashUploadWorker::StartUpload(const DumpInfo& entry,
                                    const std::string& log,
                                    const std::string& comments) {
  // Only a feedback report sends its log. For other entries the log stays behind here, but
  // upload_log_ still records it, so a successful upload deletes it.
  auto attempt = base::MakeRefCounted<UploadAttempt>(
      BuildUploadFiles(entry, IsFeedback(entry) ? log : std::string()));
  if (attempt->all_made()) {
    // Waiting for a file that cannot be read would block every later entry
    // and every feedback report for ever.
    LOG(WARNING) << "Crash report has no readable file, removing it: "
                 << entry.dump();
    // attempt_ is still null at this point, so HandleEntry reports nothing to wait for and the
    // loop goes on.
    DropEntry(entry);
    return;
  }
  upload_log_ = log;
  // Set before the first Send, which counts on attempt_ and binds it into the completion. The
  // timer covers the whole upload, not each message.
  attempt_ = std::move(attempt);
  upload_timer_.Start(FROM_HERE, kUploadTimeout,
                      base::BindOnce(&CrashUploadWorker::OnUploadTimedOut,
                                     weak_factory_.GetWeakPtr(), attempt_));
  Send(attempt_->MakeHeader(
           BuildCrashParameters(entry.params(), settings_, comments)),
       UploadAttempt::Message());
  MakeMessages();
}

void CrashUploadWorker::Send(dock_proto::DockResponse message,
                             UploadAttempt::Message info) {
  // The completion is posted back to this sequence, and the weak pointer drops it if the worker is
  // gone. It carries the attempt so that OnMessageSent can tell a late one from a current one.
  ++attempt_->outstanding;
  send_.Run(attempt_, std::move(message),
            base::BindPostTask(
                task_runner_,
                base::BindOnce(&CrashUploadWorker::OnMessageSent,
                               weak_factory_.GetWeakPtr(), attempt_,
                               std::move(info))));
}

void CrashUploadWorker::MakeMessages() {
  // After the header one message is outstanding, so one chunk is made and the loop stops at two.
  // Each acknowledgement lowers the number to one and lets one more be made, which keeps few
  // chunks in memory. A skipped file does not raise it, so the loop moves straight on to the next
  // file.
  while (attempt_ && attempt_->outstanding < kMessagesAhead &&
         !attempt_->all_made()) {
    dock_proto::DockResponse message;
    UploadAttempt::Message info;
    std::string path;
    switch (attempt_->MakeNextChunk(&message, &info, &path)) {
      case UploadAttempt::Next::kMessage:
        Send(std::move(message), std::move(info));
        break;
      case UploadAttempt::Next::kSkipped:
        // Nothing of it was sent: skipped, as an unreadable file.
        LOG(ERROR) << "Could not open " << path;
        break;
      case UploadAttempt::Next::kFailed:
        // Part of it was sent: the tablet has a broken file.
        LOG(ERROR) << "Could not open " << path;
        LOG(WARNING) << "The CrashFile failed to upload: " << info.file_name;
        FinishUpload(Outcome::kFailed);
        return;
      case UploadAttempt::Next::kNone:
        break;
    }
  }
  // When the last files were skipped and nothing is outstanding, no completion will follow, so the
  // end has to be noticed here.
  MaybeFinishUpload();
}

void CrashUploadWorker::OnMessageSent(base::scoped_refptr<UploadAttempt> attempt,
                                      UploadAttempt::Message info,
                                      const std::string& id,
                                      uint64_t sequence_number, bool success) {
  // A late completion of an attempt that already ended.
  if (attempt != attempt_) return;
  --attempt_->outstanding;

  if (!success) {
    if (info.kind == UploadAttempt::Message::Kind::kHeader) {
      LOG(WARNING) << "The CrashHeader message failed to send. request_id="
                   << base::EscapeForLog(id)
                   << ", sequence_number=" << sequence_number;
    } else {
      if (!info.ends_file) {
        LOG(WARNING) << "The CrashFile message failed to send. request_id="
                     << base::EscapeForLog(id)
                     << ", sequence_number=" << sequence_number;
      }
      LOG(WARNING) << "The CrashFile failed to upload: " << info.file_name;
    }
    FinishUpload(Outcome::kFailed);
    return;
  }
  // A file counts as delivered with its last chunk only: a dump sent in two parts counts at the
  // second. The earlier parts must have arrived, since a failed one ends the attempt.
  if (info.ends_file) ++attempt_->delivered_files;
  MakeMessages();
}

void CrashUploadWorker::OnUploadTimedOut(base::scoped_refptr<UploadAttempt> attempt) {
  if (attempt != attempt_) return;
  LOG(WARNING) << "Crash report upload timed out after "
               << kUploadTimeout.InSeconds() << " s";
  FinishUpload(Outcome::kFailed);
}

void CrashUploadWorker::MaybeFinishUpload() {
  if (!attempt_ || !attempt_->all_made() || attempt_->outstanding > 0) return;
  // One delivered file is enough for success, even if others were skipped as unreadable.
  FinishUpload(attempt_->delivered_files > 0 ? Outcome::kDelivered
                                             : Outcome::kNothingDelivered);
}

void CrashUploadWorker::FinishUpload(Outcome outcome) {
  // Ending the attempt makes the uploader discard its queued messages, and clearing attempt_ makes
  // late completions and timeouts fail their comparison.
  attempt_->End();
  attempt_ = nullptr;
  upload_timer_.Stop();
  // This refers into entry_, which DoWork replaces and AfterPass resets, so it must not be used
  // after either of them.
  const DumpInfo& entry = entry_->entry;

  switch (outcome) {
    case Outcome::kDelivered:
      LOG(INFO) << "Succeeded in uploading crash report: " << entry.dump();
      if (!entry.dump().empty()) DeleteFile(entry.dump(), "dump");
      if (!upload_log_.empty()) DeleteFile(upload_log_, "log");
      // Attachments are judged by the dump's directory, so without a dump there is nothing to
      // compare them with.
      if (!entry.dump().empty())
        DeleteAttachmentsBeside(entry, /*log_failures=*/true);
      ++uploaded_;
      break;
    case Outcome::kNothingDelivered:
      LOG(WARNING) << "No file of the crash report could be read, removing "
                      "it: "
                   << entry.dump();
      DropEntry(entry);
      break;
    case Outcome::kFailed:
      // Returns without moving next_entry_, so the failed entry is the first of those written
      // back.
      FailPass();
      return;
  }
  ++next_entry_;
  if (DoWork()) EndPass();
}

// Reached only after DoWork went through every entry, so the list written back is empty. It must
// be replaced before the sweep, which removes what is not listed, and both happen before the lock
// is released.
void CrashUploadWorker::EndPass() {
  ReplaceDumpList(std::vector<DumpInfo>(entries_.begin() + next_entry_,
                                        entries_.end()));
  // Files only dropped duplicates name are not lingering yet: the drop
  // deletes nothing. Nothing lists them now, so the next pass removes them.
  int kept = 0;
  // The unretained pointers are good only during this call: kept is a local, and AfterPass resets
  // ownership_.
  const int lingering = RemoveUnlistedFiles(
      true, base::BindRepeating(&KeepForLaterPass,
                                base::Unretained(&*ownership_),
                                base::Unretained(&kept)));
  if (lingering > 0)
    LOG(WARNING) << lingering << " lingering dump files deleted.";
  if (kept > 0) {
    LOG(INFO) << "Keeping " << kept
              << " unlisted dump files that only dropped duplicate crash "
                 "reports name until the next pass.";
  }
  LOG(INFO) << uploaded_ << " dumps were uploaded.";
  UnlockDumpDirectory();
  AfterPass();
}

// Gives back the count taken in HandleEntry, so that a retry is not counted twice, and does no
// sweep. If the second of three entries fails, next_entry_ is 1 and the second and third are
// written back.
void CrashUploadWorker::FailPass() {
  LOG(ERROR) << "Upload report failed.";
  UncountUpload();
  // This entry and every later one stay for another pass.
  ReplaceDumpList(std::vector<DumpInfo>(entries_.begin() + next_entry_,
                                        entries_.end()));
  UnlockDumpDirectory();
  AfterPass();
}

void CrashUploadWorker::AfterPass() {
  in_pass_ = false;
  entries_.clear();
  ownership_.reset();
  entry_.reset();
  next_entry_ = 0;
  if (shutting_down_) return;
  start_waiting_.Run();
  if (next_pass_) {
    // Moved out and cleared first; otherwise the AfterPass of the new pass would find the same
    // request and start it again.
    CrashUploadSettings settings = std::move(*next_pass_);
    next_pass_.reset();
    StartPass(std::move(settings));
  }
}

void CrashUploadWorker::DeleteFile(const std::string& path, const char* what) {
  // Two checks must both agree: no other entry has a claim on the file, and it lies in a directory
  // the pass may delete from.
  if (!entry_->MayDelete(path)) {
    LOG(INFO) << "Keeping " << what << " " << base::EscapeForLog(path)
              << ": another crash report names it too";
    return;
  }
  switch (deletion_scope_.Delete(base::FilePath(path))) {
    case DeletionScope::Result::kDeleted:
      break;
    case DeletionScope::Result::kOutside:
      LOG(INFO) << "Keeping " << what << " " << path
                << ": not in the dump or report directory";
      break;
    case DeletionScope::Result::kFailed:
      PLOG(WARNING) << "remove " << what << " " << path << " failed";
      break;
  }
}

void CrashUploadWorker::DeleteAttachmentsBeside(const DumpInfo& entry,
                                                bool log_failures) {
  const base::FilePath dump_directory = DirectoryOf(entry.dump());
  for (const std::string& attachment : entry.attachments()) {
    // Only attachments in the very directory of the dump are deleted. For a dump /d/7.dmp,
    // /d/7.txt goes while /d/sub/7.txt stays.
    if (DirectoryOf(attachment) != dump_directory) continue;
    if (log_failures) {
      DeleteFile(attachment, "attachment");
    } else {
      DeleteQuietly(attachment);
    }
  }
}

void CrashUploadWorker::DeleteQuietly(const std::string& path) {
  if (!path.empty() && entry_->MayDelete(path))
    deletion_scope_.Delete(base::FilePath(path));
}

// Deletes files only. The entry itself leaves the list because next_entry_ moves past it before
// the rest is written back.
void CrashUploadWorker::DropEntry(const DumpInfo& entry) {
  DeleteQuietly(entry.dump());
  DeleteQuietly(entry.logfile());
  DeleteAttachmentsBeside(entry, /*log_failures=*/false);
}

}  // namespace ondrel
