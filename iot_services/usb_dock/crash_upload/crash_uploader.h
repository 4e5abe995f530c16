// CrashUploader: hands the dump directory's entries (crash dumps, kernel
// crash logs, feedback reports) to the tablet. While the tablet's dock
// manager listens on the link it watches the directory; after a change it
// takes the directory's lock and, entry by entry in lock-file order, drops
// the entry (no opt-in, an older writer's entry, rate limit reached) or
// sends it: a CrashHeader with the crash parameters, then each file as
// CrashFile chunks, all under one fresh series id. A delivered entry's
// files are deleted; a failed upload leaves it for a later pass.
//
// The uploader lives on the router's sequence and makes every router
// call; the passes run in a CrashUploadWorker on an upload sequence of
// their own, which outlives the uploader by what is already posted to it.
// It owns the feedback reporter, whose reports it uploads like crashes.
// Design: docs/crash_upload.md.

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOADER_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOADER_H_

#include <deque>
#include <memory>

#include "base/files/file_path.h"
#include "base/files/file_path_watcher.h"
#include "base/memory/weak_ptr.h"
#include "base/threading/sequence_bound.h"
#include "base/time/clock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/usb_dock/crash_upload/crash_parameters.h"
#include "iot_services/usb_dock/crash_upload/crash_upload_worker.h"
#include "iot_services/usb_dock/link/message_router.h"

namespace ondrel {

class FeedbackReporter;
class QuilloSysInfo;
class UsbDockConfig;

class CrashUploader : public MessageRouter::Observer {
 public:
  // A pass starts this long after the directory changed.
  static constexpr base::TimeDelta kChangeDelay =
      base::TimeDelta::FromSeconds(10);

  // Where things are; the defaults are the device's.
  struct Paths {
    // Empty: GetDumpDirectory().
    base::FilePath dump_dir;
    // Empty: GetFeedbackReportDirectory().
    base::FilePath report_dir;
    // Empty: kDumpStateProgram.
    base::FilePath dump_state_program;
  };

  // Must be made on |router|'s sequence; nothing is owned. Registers as
  // the router's observer, whose report of the link state starts it.
  CrashUploader(MessageRouter* router, QuilloSysInfo* sys_info,
                UsbDockConfig* dock_config);
  // As above, with other paths and |clock| (not owned, may be null) for
  // the rate limit and the reports' dates.
  CrashUploader(MessageRouter* router, QuilloSysInfo* sys_info,
                UsbDockConfig* dock_config, const Paths& paths,
                const base::Clock* clock);
  CrashUploader(const CrashUploader&) = delete;
  CrashUploader& operator=(const CrashUploader&) = delete;
  // A pass in progress ends at once, its current upload failed.
  ~CrashUploader() override;

  // MessageRouter::Observer. |authenticated| is not looked at: uploads go
  // while the tablet listens (states 2 and 3).
  void OnConnectionChange(ProtocolConnectionState state,
                          bool authenticated) override;

  bool watching_for_testing() const { return watcher_ != nullptr; }
  bool pass_scheduled_for_testing() const { return delay_timer_.IsRunning(); }

 private:
  void StartPass(CrashUploadSettings settings);
  void StartWaiting();
  void OnDumpPathChanged(const base::FilePath& path, bool error);
  // The worker's messages go out one at a time, each after the one before
  // it was acknowledged; a message made ahead waits here.
  void SendToTablet(base::scoped_refptr<UploadAttempt> attempt,
                    dock_proto::DockResponse message,
                    MessageRouter::ResponseSentCallback sent);
  void SendNext();
  void OnSent(base::scoped_refptr<UploadAttempt> attempt,
              MessageRouter::ResponseSentCallback sent, const std::string& id,
              uint64_t sequence_number, bool success);

  MessageRouter* const router_;
  QuilloSysInfo* const sys_info_;
  UsbDockConfig* const dock_config_;
  const base::FilePath dump_dir_;
  bool uploading_ = false;
  std::unique_ptr<FeedbackReporter> feedback_reporter_;
  std::unique_ptr<base::FilePathWatcher> watcher_;
  base::OneShotTimer delay_timer_;
  struct Outgoing {
    Outgoing();
    Outgoing(Outgoing&&);
    Outgoing& operator=(Outgoing&&);
    ~Outgoing();
    base::scoped_refptr<UploadAttempt> attempt;
    dock_proto::DockResponse message;
    MessageRouter::ResponseSentCallback sent;
  };
  std::deque<Outgoing> outgoing_;
  bool sending_ = false;
  base::SequenceBound<CrashUploadWorker> worker_;
  base::WeakPtrFactory<CrashUploader> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOADER_H_
