// FeedbackReporter: answers the tablet's feedback request (request type 9).
// It runs the device's state-dump program and lists the report in the dump
// directory with the reason "Feedback request"; the crash uploader, which
// owns the reporter, then hands it to the tablet like a crash dump. One
// report at a time: a request that comes while the previous report (or
// any other entry) still waits in the directory is refused.
//
// The reporter itself lives on the router's sequence: it keeps the report
// state as its worker last reported it, answers every request there (a
// request that comes while the worker is busy is refused at once), and
// makes every router call. The file work runs in a FeedbackReportWorker on
// a sequence of its own, handed only the feedback id it needs, one call at
// a time (docs/crash_upload.md).

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORTER_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORTER_H_

#include <optional>

#include "base/files/file_path.h"
#include "base/memory/weak_ptr.h"
#include "base/threading/sequence_bound.h"
#include "base/time/clock.h"
#include "iot_services/usb_dock/crash_upload/feedback_report_worker.h"
#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel {

class MessageRouter;

class FeedbackReporter {
 public:
  // Must be made on |router|'s sequence (not owned). Reports are made by
  // |dump_state_program| in |report_dir| and listed in |dump_dir|; |clock|
  // (not owned, may be null) dates them.
  FeedbackReporter(MessageRouter* router,
                   const base::FilePath& dump_state_program,
                   const base::FilePath& dump_dir,
                   const base::FilePath& report_dir,
                   const base::Clock* clock = nullptr);
  FeedbackReporter(const FeedbackReporter&) = delete;
  FeedbackReporter& operator=(const FeedbackReporter&) = delete;
  ~FeedbackReporter();

  // Request type 9.
  void OnFeedbackRequest(dock_proto::DockRequest request);

 private:
  using State = FeedbackReportWorker::State;

  void OnWorkerState(State state);
  void Refuse(const dock_proto::DockRequest& request);
  void SendReply(dock_proto::DockResponse reply);

  MessageRouter* const router_;
  base::SequenceBound<FeedbackReportWorker> worker_;
  // As the worker last reported it, or kGenerating once a request is
  // accepted here.
  State state_ = State::kIdle;
  // A call to the worker has not reported back yet.
  bool worker_busy_ = false;
  // The request (its id and sequence number) that waits for the worker to
  // find the dump directory empty.
  std::optional<dock_proto::DockRequest> deciding_;
  base::WeakPtrFactory<FeedbackReporter> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORTER_H_
