// CrashUploadWorker: the crash uploader's work on its upload sequence (a
// thread-pool sequence that may block): passes over the dump directory's
// entries under the directory lock, and the upload attempt of each entry.
// CrashUploader owns it through a SequenceBound, so it is built, called
// and destroyed on that sequence; it outlives the uploader by the tasks
// already posted to it. Design: docs/crash_upload.md.

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOAD_WORKER_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOAD_WORKER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/clock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "crash/linux/deletion_scope.h"
#include "crash/linux/entry_ownership.h"
#include "crash/linux/synchronized_minidump_manager.h"
#include "iot_services/usb_dock/crash_upload/crash_parameters.h"
#include "iot_services/usb_dock/crash_upload/crash_upload_attempt.h"
#include "iot_services/usb_dock/link/message_router.h"

namespace ondrel {

class CrashUploadWorker : public SynchronizedMinidumpManager {
 public:
  // How long one entry's upload may take.
  static constexpr base::TimeDelta kUploadTimeout = base::TimeDelta::FromSeconds(600);

  // Messages of an attempt made before the one before them is
  // acknowledged: the next is ready to go when the tablet acknowledges.
  static constexpr int kMessagesAhead = 2;

  // Sends |message| of |attempt| to the tablet after the messages handed
  // over before it (one at a time, each after the one before was
  // acknowledged); |sent| gets the router's completion. Bound by the
  // uploader to itself on the main sequence.
  using SendCallback = base::RepeatingCallback<void(
      base::scoped_refptr<UploadAttempt> attempt,
      dock_proto::DockResponse message,
      MessageRouter::ResponseSentCallback sent)>;

  // |send| and |start_waiting| post to the main sequence; they do nothing
  // once the uploader is gone. |clock| (not owned, may be null) times the
  // rate limit. Feedback reports in |report_dir| count as deletable.
  CrashUploadWorker(const base::FilePath& dump_dir,
                    const base::FilePath& report_dir, SendCallback send,
                    base::RepeatingClosure start_waiting,
                    const base::Clock* clock);
  CrashUploadWorker(const CrashUploadWorker&) = delete;
  CrashUploadWorker& operator=(const CrashUploadWorker&) = delete;
  ~CrashUploadWorker() override;

  // One pass over the directory with |settings|; waits for a pass in
  // progress to end first. Ends by asking the uploader to watch again.
  void ChangeUploadingState(CrashUploadSettings settings);
  // The uploader is going: the current upload fails, the pass ends, and
  // nothing starts again.
  void Shutdown();

 private:
  enum class Outcome { kDelivered, kNothingDelivered, kFailed };

  void StartPass(CrashUploadSettings settings);
  // The locked work: goes through the entries from the current one until
  // an upload has to be waited for. True when every entry was handled.
  bool DoWork() override;
  // Handles entries_[next_entry_]; true when it started an upload.
  bool HandleEntry();
  void StartUpload(const DumpInfo& entry, const std::string& log,
                   const std::string& comments);
  void EndPass();
  void FailPass();
  void AfterPass();

  void Send(dock_proto::DockResponse message, UploadAttempt::Message info);
  // Makes the attempt's next messages, up to kMessagesAhead outstanding.
  void MakeMessages();
  void OnMessageSent(base::scoped_refptr<UploadAttempt> attempt,
                     UploadAttempt::Message info, const std::string& id,
                     uint64_t sequence_number, bool success);
  void OnUploadTimedOut(base::scoped_refptr<UploadAttempt> attempt);
  // Ends the attempt when every message was made and acknowledged.
  void MaybeFinishUpload();
  void FinishUpload(Outcome outcome);

  // Deletion limited to the dump and report directories, and to the files
  // the entry being handled may delete.
  void DeleteFile(const std::string& path, const char* what);
  void DeleteQuietly(const std::string& path);
  void DeleteAttachmentsBeside(const DumpInfo& entry, bool log_failures);
  void DropEntry(const DumpInfo& entry);

  const base::FilePath report_dir_;
  const SendCallback send_;
  const base::RepeatingClosure start_waiting_;
  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;

  bool initialized_ = false;
  bool shutting_down_ = false;
  CrashUploadSettings settings_;
  // A pass asked for while one runs.
  std::optional<CrashUploadSettings> next_pass_;

  // The pass in progress. |entries_| are the entries as listed (what is
  // left of them is written back); |entry_| is the one being handled, with
  // only the files it may send and what of them it may delete.
  bool in_pass_ = false;
  std::vector<DumpInfo> entries_;
  std::optional<EntryOwnership> ownership_;
  size_t next_entry_ = 0;
  std::optional<EntryFiles> entry_;
  int uploaded_ = 0;
  DeletionScope deletion_scope_{{}};

  // The upload in progress and what its entry's success deletes.
  base::scoped_refptr<UploadAttempt> attempt_;
  std::string upload_log_;
  base::OneShotTimer upload_timer_;

  base::WeakPtrFactory<CrashUploadWorker> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOAD_WORKER_H_
