/*
 * Decides on the router's sequence when crash reports may be uploaded, and leaves the file work to
 * a worker on a thread-pool sequence. Listening starts a pass; when the worker reports its end the
 * dump directory is watched, and the first change there ends the watch and starts another pass
 * after a delay. Messages from the worker come back to this sequence and wait in a queue that
 * hands the router one at a time. Both directions are posted tasks, so weak pointers make whatever
 * arrives after destruction do nothing.
 */
#include "iot_services/usb_dock/crash_upload/crash_uploader.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/bind_post_task.h"
#include "base/task/thread_pool.h"
#include "crash/linux/dump_directory.h"
#include "iot_services/usb_dock/crash_upload/dump_state.h"
#include "iot_services/usb_dock/crash_upload/feedback_reporter.h"

namespace ondrel {
namespace {

base::FilePath OrDefault(const base::FilePath& path,
                         base::FilePath (*fallback)()) {
  return path.empty() ? fallback() : path;
}

base::FilePath DefaultDumpStateProgram() {
  return base::FilePath(kDumpStateProgram);
}

}  // namespace

CrashUploader::CrashUploader(MessageRouter* router, QuilloSysInfo* sys_info,
                             UsbDockConfig* dock_config)
    : CrashUploader(router, sys_info, dock_config, Paths(), nullptr) {}

CrashUploader::CrashUploader(MessageRouter* router, QuilloSysInfo* sys_info,
                             UsbDockConfig* dock_config, const Paths& paths,
                             const base::Clock* clock)
    : router_(router),
      sys_info_(sys_info),
      dock_config_(dock_config),
      dump_dir_(NormalizeDumpPath(OrDefault(paths.dump_dir, &GetDumpDirectory))) {
  // The queue, the watcher and the weak pointers are used without locks, so construction has to
  // happen on the sequence the router runs on.
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  const base::FilePath report_dir =
      OrDefault(paths.report_dir, &GetFeedbackReportDirectory);
  // The reporter gets the same dump directory, so a finished feedback report is noticed by the
  // watcher and sent like a crash.
  feedback_reporter_ = std::make_unique<FeedbackReporter>(
      router_, OrDefault(paths.dump_state_program, &DefaultDumpStateProgram),
      dump_dir_, report_dir, clock);
  const base::scoped_refptr<base::SequencedTaskRunner> main = router_->task_runner();
  worker_ = base::SequenceBound<CrashUploadWorker>(
      base::ThreadPool::CreateSequencedTaskRunner({base::MayBlock()}),
      dump_dir_, report_dir,
      base::BindPostTask(main,
                         base::BindRepeating(&CrashUploader::SendToTablet,
                                             weak_factory_.GetWeakPtr())),
      base::BindPostTask(main,
                         base::BindRepeating(&CrashUploader::StartWaiting,
                                             weak_factory_.GetWeakPtr())),
      clock);
  // Comes last, since a notification may use the worker at once.
  router_->AddObserver(this);
}

// The observer is removed first so that no state change can start another pass. Shutdown is posted
// ahead of the worker's destruction and so runs before it on the same sequence.
CrashUploader::~CrashUploader() {
  router_->RemoveObserver(this);
  uploading_ = false;
  watcher_.reset();
  delay_timer_.Stop();
  // Sends posted from now on are dropped; the worker ends its pass and is
  // then destroyed on its own sequence.
  weak_factory_.InvalidateWeakPtrs();
  worker_.AsyncCall(&CrashUploadWorker::Shutdown);
  worker_.Reset();
  feedback_reporter_.reset();
}

void CrashUploader::OnConnectionChange(ProtocolConnectionState state,
                                       bool authenticated) {
  // A call from another sequence is posted over, so that uploading_ and the watcher are touched on
  // one sequence only.
  if (!router_->task_runner()->RunsTasksInCurrentSequence()) {
    router_->task_runner()->PostTask(
        FROM_HERE, base::BindOnce(&CrashUploader::OnConnectionChange,
                                  weak_factory_.GetWeakPtr(), state,
                                  authenticated));
    return;
  }
  bool allowed;
  switch (state) {
    case ProtocolConnectionState::kListening:
    case ProtocolConnectionState::kListeningAndInternet:
      allowed = true;
      break;
    case ProtocolConnectionState::kDisconnected:
    case ProtocolConnectionState::kConnected:
    case ProtocolConnectionState::kSuspendedFromListening:
    case ProtocolConnectionState::kSuspendedFromListeningAndInternet:
      allowed = false;
      break;
    default:
      LOG(WARNING) << "Unsupported ProtocolConnectionState";
      return;
  }
  // Moving between the two listening states changes nothing, so kListening followed by
  // kListeningAndInternet starts one pass, not two.
  if (allowed == uploading_) return;
  uploading_ = allowed;
  if (!uploading_) {
    // A pass in progress is not interrupted: its sends fail on their own.
    watcher_.reset();
    return;
  }
  // The settings are read on this sequence and handed over by value, so the worker never touches
  // the config or the system info.
  StartPass(ReadCrashUploadSettings(dock_config_, sys_info_));
}

void CrashUploader::StartPass(CrashUploadSettings settings) {
  worker_.AsyncCall(&CrashUploadWorker::ChangeUploadingState)
      .WithArgs(std::move(settings));
}

void CrashUploader::StartWaiting() {
  // Listening may have ended while the pass ran. No watch is needed then, because the next time it
  // starts a pass runs anyway.
  if (!uploading_) return;
  watcher_ = std::make_unique<base::FilePathWatcher>();
  if (!watcher_->Watch(dump_dir_, base::FilePathWatcher::Type::kRecursive,
                       base::BindRepeating(&CrashUploader::OnDumpPathChanged,
                                           weak_factory_.GetWeakPtr()))) {
    LOG(ERROR) << "Error occurred while watching for changes of file: "
               << dump_dir_;
    watcher_.reset();
  }
}

void CrashUploader::OnDumpPathChanged(const base::FilePath& path, bool error) {
  if (error || path != dump_dir_) {
    LOG(ERROR) << "Error occurred while watching for changes of file: "
               << path;
    return;
  }
  // The pass re-arms the watcher when it ends, so changes until then are
  // its own to find.
  watcher_.reset();
  if (!uploading_) return;
  // The watch is already gone, so further changes during the delay do not restart it and one pass
  // covers them all. Unretained is enough because the timer is a member and cannot fire after the
  // uploader is destroyed. The settings are those at the time of the change.
  delay_timer_.Start(
      FROM_HERE, kChangeDelay,
      base::BindOnce(&CrashUploader::StartPass, base::Unretained(this),
                     ReadCrashUploadSettings(dock_config_, sys_info_)));
}

CrashUploader::Outgoing::Outgoing() = default;
CrashUploader::Outgoing::Outgoing(Outgoing&&) = default;
CrashUploader::Outgoing& CrashUploader::Outgoing::operator=(Outgoing&&) =
    default;
CrashUploader::Outgoing::~Outgoing() = default;

void CrashUploader::SendToTablet(base::scoped_refptr<UploadAttempt> attempt,
                                 dock_proto::DockResponse message,
                                 MessageRouter::ResponseSentCallback sent) {
  Outgoing outgoing;
  outgoing.attempt = std::move(attempt);
  outgoing.message = std::move(message);
  outgoing.sent = std::move(sent);
  outgoing_.push_back(std::move(outgoing));
  SendNext();
}

void CrashUploader::SendNext() {
  // Skips over ended attempts until one message is handed over; sending_ then stops the loop until
  // OnSent clears it.
  while (!sending_ && !outgoing_.empty()) {
    Outgoing next = std::move(outgoing_.front());
    outgoing_.pop_front();
    // An attempt that ended (timed out, or the uploader is going) sends
    // nothing more; its completions would be ignored anyway.
    if (next.attempt->ended()) continue;
    // Set before the call, so that a completion arriving during it is not overwritten and the
    // queue left stuck.
    sending_ = true;
    router_->SendResponse(
        std::move(next.message),
        base::BindOnce(&CrashUploader::OnSent, weak_factory_.GetWeakPtr(),
                       std::move(next.attempt), std::move(next.sent)));
  }
}

void CrashUploader::OnSent(base::scoped_refptr<UploadAttempt> attempt,
                           MessageRouter::ResponseSentCallback sent,
                           const std::string& id, uint64_t sequence_number,
                           bool success) {
  sending_ = false;
  if (!success) {
    // What the attempt made ahead must not follow a lost message.
    std::erase_if(outgoing_, [&attempt](const Outgoing& outgoing) {
      return outgoing.attempt == attempt;
    });
  }
  std::move(sent).Run(id, sequence_number, success);
  SendNext();
}

}  // namespace ondrel
