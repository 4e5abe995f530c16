/*
 * Makes one feedback report at a time and enters it in the dump directory's list. A report gets a
 * unique path, is written by the state-dump callback, waits in pending_reports_, and is listed by
 * DoWork while the directory's lock is held. state_ carries progress between calls and tells
 * DoWork which job to do, so it must be set before UpdateUnderLock. Public calls end by passing
 * state_ to state_changed_.
 */
#include "iot_services/usb_dock/crash_upload/feedback_report_worker.h"

#include <stdlib.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/time/default_clock.h"
#include "base/time/time.h"
#include "crash/linux/crash_build_info.h"
#include "crash/linux/dump_info.h"
#include "crash/linux/private_directory.h"
#include "iot_services/usb_dock/crash_upload/dump_state.h"

namespace ondrel {
namespace {

constexpr char kReportTemplate[] = ".org.ferrolit.dumpstate.XXXXXX";

}  // namespace

FeedbackReportWorker::FeedbackReportWorker(const base::FilePath& dump_dir,
                                           const base::FilePath& report_dir,
                                           DumpStateCallback dump_state,
                                           const base::FilePath& program,
                                           StateCallback state_changed,
                                           const base::Clock* clock)
    : SynchronizedMinidumpManager(dump_dir, clock),
      report_dir_(report_dir),
      dump_state_(std::move(dump_state)),
      program_(program),
      state_changed_(std::move(state_changed)),
      clock_(clock ? clock : base::DefaultClock::GetInstance()) {}

FeedbackReportWorker::~FeedbackReportWorker() = default;

// Doesn't test state_ itself; FeedbackReporter calls it only when the last reported state was 0.
void FeedbackReportWorker::GenerateReport(std::string feedback_uuid) {
  MakeAndListReport(std::move(feedback_uuid));
  state_changed_.Run(state_);
}

void FeedbackReportWorker::ListReport() {
  if (state_ == kReady) UpdateUnderLock();
  state_changed_.Run(state_);
}

void FeedbackReportWorker::GenerateReportIfEmpty(std::string feedback_uuid) {
  // If the lock can't be taken, DoWork doesn't run, state_ stays kListed and the request ends up
  // refused.
  if (state_ == kListed) UpdateUnderLock();
  if (state_ == kIdle) {
    // Accepted: the tablet hears so before the program runs.
    state_changed_.Run(kGenerating);
    MakeAndListReport(std::move(feedback_uuid));
  }
  state_changed_.Run(state_);
}

void FeedbackReportWorker::MakeAndListReport(std::string feedback_uuid) {
  state_ = kGenerating;
  const std::string report_template =
      report_dir_.Append(kReportTemplate).value();
  // mkstemp writes the chosen characters over the X's, so it needs a writable, null-terminated
  // copy.
  std::vector<char> name(report_template.begin(), report_template.end());
  name.push_back('\0');
  // The name is reserved in a directory only this user can enter, so
  // nobody can take it over once the reservation is removed.
  const int fd =
      CreatePrivateDirectory(report_dir_) ? mkstemp(name.data()) : -1;
  if (fd < 0) {
    PLOG(ERROR) << "Cannot get unique feedback report file at ["
                << report_template << "]";
    state_ = kIdle;
    return;
  }
  close(fd);
  const std::string prefix(name.data());
  // Only the unique name is wanted: the program adds its own suffix, so a prefix ending in
  // "dumpstate.Ab12Cd" yields a report ending in "dumpstate.Ab12Cd.txt.gz".
  unlink(prefix.c_str());
  const std::string report = prefix + kDumpStateReportSuffix;

  if (!dump_state_.Run(prefix)) {
    LOG(ERROR) << "Failed to  dump state: " << program_.value();
    // A program that failed partway may have left a partial report.
    base::DeleteFile(base::FilePath(report));
    state_ = kIdle;
    return;
  }
  // Queued before the lock is tried: if that fails, the report and kReady both remain, and a later
  // ListReport tries again.
  pending_reports_.emplace_back(report, std::move(feedback_uuid));
  state_ = kReady;
  UpdateUnderLock();
}

void FeedbackReportWorker::UpdateUnderLock() {
  if (!RunLocked()) LOG(ERROR) << "Failed to aquire lock file";
}

// Does one job per run. A report listed here leaves kListed even if the directory empties soon
// after; only a later run, started by a new request, goes back to kIdle.
bool FeedbackReportWorker::DoWork() {
  if (state_ == kListed) {
    state_ = HasPendingDumps() ? kListed : kIdle;
  } else if (state_ == kReady && !pending_reports_.empty()) {
    const auto [report, feedback_uuid] = pending_reports_.front();
    pending_reports_.pop_front();
    MinidumpParams params;
    // Subtracting the zero TimeTicks turns the tick count into a duration, so 90 seconds of ticks
    // is stored as 90000.
    params.uptime = static_cast<uint64_t>(
        (base::TimeTicks::Now() - base::TimeTicks()).InMilliseconds());
    params.release_version = kCrashReleaseVersion;
    params.build_number = kCrashBuildNumber;
    params.reason = kFeedbackReason;
    params.extra_info = feedback_uuid;
    if (AppendDump(DumpInfo(report, "", clock_->Now(), params))) {
      LOG(INFO) << "Added feedback report to lockfile: " << report;
    } else {
      LOG(ERROR) << "Failed to add entry to lockfile";
      // Unlisted, nobody would ever send or delete it.
      base::DeleteFile(base::FilePath(report));
    }
    // Also reached when the append failed: the report has left the queue and been deleted, so
    // staying in kReady would leave nothing to list.
    state_ = kListed;
  }
  return true;
}

}  // namespace ondrel
