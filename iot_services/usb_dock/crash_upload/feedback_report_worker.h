// FeedbackReportWorker: the feedback reporter's file work on its report
// sequence (a best-effort thread-pool sequence that may block): the
// state-dump program, and adding the report to the dump directory under
// its lock. FeedbackReporter owns it through a SequenceBound, decides on
// main which request gets a report, and calls it with only what that work
// needs. Design: docs/crash_upload.md.
//
// Report states (the number is what a refusal prints):
//   0 idle: a request is accepted;
//   1 generating: the state-dump program runs;
//   2 ready: the report exists but is not yet listed;
//   3 listed: the report is listed, or the directory still holds other
//     entries; left only when a request finds the directory empty.
// Each call ends by reporting the state it left (StateCallback).

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORT_WORKER_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORT_WORKER_H_

#include <deque>
#include <string>
#include <utility>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/time/clock.h"
#include "crash/linux/synchronized_minidump_manager.h"

namespace ondrel {

class FeedbackReportWorker : public SynchronizedMinidumpManager {
 public:
  enum State { kIdle = 0, kGenerating = 1, kReady = 2, kListed = 3 };

  // Runs the state-dump program for a path prefix; true on success.
  using DumpStateCallback =
      base::RepeatingCallback<bool(const std::string& path_prefix)>;
  // Takes the state a call left (posts to the main sequence).
  using StateCallback = base::RepeatingCallback<void(State state)>;

  // |program| only names the state-dump program in log lines. Reports are
  // made in |report_dir|, created private when missing.
  FeedbackReportWorker(const base::FilePath& dump_dir,
                       const base::FilePath& report_dir,
                       DumpStateCallback dump_state,
                       const base::FilePath& program,
                       StateCallback state_changed, const base::Clock* clock);
  FeedbackReportWorker(const FeedbackReportWorker&) = delete;
  FeedbackReportWorker& operator=(const FeedbackReportWorker&) = delete;
  ~FeedbackReportWorker() override;

  // In state 0, accepted: makes the report for |feedback_uuid| and lists
  // it. Leaves 0 (it could not be made), 2 or 3.
  void GenerateReport(std::string feedback_uuid);
  // In state 2: lists the report made. Leaves 2 (the lock failed) or 3.
  void ListReport();
  // In state 3: when the directory has emptied, reports state 1 at once
  // (the request is accepted) and goes on as GenerateReport; else leaves 3.
  void GenerateReportIfEmpty(std::string feedback_uuid);

 private:
  // The report's steps in state 1; leave 0, 2 or 3.
  void MakeAndListReport(std::string feedback_uuid);
  void UpdateUnderLock();
  bool DoWork() override;

  const base::FilePath report_dir_;
  const DumpStateCallback dump_state_;
  const base::FilePath program_;
  const StateCallback state_changed_;
  const base::Clock* const clock_;
  // (report path, feedback id), in arrival order.
  std::deque<std::pair<std::string, std::string>> pending_reports_;
  State state_ = kIdle;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_FEEDBACK_REPORT_WORKER_H_
