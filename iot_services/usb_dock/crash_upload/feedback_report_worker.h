// FeedbackReportWorker: the feedback reporter's work on its report
// sequence (a best-effort thread-pool sequence that may block): the report
// state, the state-dump program, and adding the report to the dump
// directory under its lock. FeedbackReporter owns it through a
// SequenceBound. Design: docs/crash_upload.md.
//
// Report states (the number is what a refusal prints):
//   0 idle: a request is accepted;
//   1 generating: the state-dump program runs;
//   2 ready: the report exists but is not yet listed;
//   3 listed: the report is listed, or the directory still holds other
//     entries; left only when a request finds the directory empty.

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORT_WORKER_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORT_WORKER_H_

#include <deque>
#include <string>
#include <utility>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/time/clock.h"
#include "crash/linux/synchronized_minidump_manager.h"
#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel {

class FeedbackReportWorker : public SynchronizedMinidumpManager {
 public:
  // Runs the state-dump program for a path prefix; true on success.
  using DumpStateCallback =
      base::RepeatingCallback<bool(const std::string& path_prefix)>;
  // Sends a reply to the tablet (posts to the main sequence).
  using ReplyCallback =
      base::RepeatingCallback<void(dock_proto::DockResponse reply)>;

  // |program| only names the state-dump program in log lines. Reports are
  // made in |report_dir|, created private when missing.
  FeedbackReportWorker(const base::FilePath& dump_dir,
                       const base::FilePath& report_dir,
                       DumpStateCallback dump_state,
                       const base::FilePath& program, ReplyCallback reply,
                       const base::Clock* clock);
  FeedbackReportWorker(const FeedbackReportWorker&) = delete;
  FeedbackReportWorker& operator=(const FeedbackReportWorker&) = delete;
  ~FeedbackReportWorker() override;

  void OnFeedbackRequest(dock_proto::DockRequest request);

 private:
  void GenerateReport(std::string feedback_uuid);
  void UpdateUnderLock();
  bool DoWork() override;
  void Reply(const dock_proto::DockRequest& request,
             dock_proto::ResponseType type);

  const base::FilePath report_dir_;
  const DumpStateCallback dump_state_;
  const base::FilePath program_;
  const ReplyCallback reply_;
  const base::Clock* const clock_;
  // (report path, feedback id), in arrival order.
  std::deque<std::pair<std::string, std::string>> pending_reports_;
  int state_ = 0;
  base::WeakPtrFactory<FeedbackReportWorker> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORT_WORKER_H_
