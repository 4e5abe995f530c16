/*
 * Ties a reference clock, an adjustable clock and the adjuster between them to two switches:
 * running_ and status_. The clocks are read only while running_ is set and status_ is not OFF, and
 * Start(), Stop() and SetStatus() together keep that rule. The constructor attaches the adjuster
 * and the statistics objects once, so starting and stopping touches just the clocks. If no
 * adjuster could be made, the operations return early.
 */
#include "device/clock_source/clock_adjuster_manager.h"

#include <utility>

#include "base/logging.h"
#include "base/no_destructor.h"
#include "state_monitor/state_monitor.h"

namespace ondrel {
namespace {

constexpr base::TimeDelta kReadingInterval = base::Seconds(1);

}  // namespace

const ReportWindows& GetReportWindows() {
  // Built on the first call and never destroyed, so the returned reference stays valid until the
  // process ends.
  static const base::NoDestructor<ReportWindows> windows(ReportWindows{
      {base::Seconds(30), "30s"},
      {base::Seconds(300), "5m"},
      {base::Seconds(3600), "1h"},
  });
  return *windows;
}

// The adjuster is built from the members because the parameters have been moved from by then; this
// relies on both clocks being declared before adjuster_.
ClockAdjusterManager::ClockAdjusterManager(
    std::unique_ptr<ClockSource> reference,
    std::unique_ptr<AdjustableClockSource> adjusting,
    StateMonitor* state_monitor)
    : state_monitor_(state_monitor ? state_monitor
                                   : StateMonitor::GetInstance()),
      reference_clock_(std::move(reference)),
      adjusting_clock_(std::move(adjusting)),
      adjuster_(
          CreateClockAdjuster(reference_clock_.get(), adjusting_clock_.get())) {
  // Has to precede the statistics objects, which are given raw clock pointers that may be null in
  // this case.
  if (!adjuster_) {
    LOG(WARNING) << "Clock adjustment is off: a clock is not configured";
    return;
  }
  ref_clock_metrics_ = std::make_unique<TimestampMetrics>(
      "RefClock", reference_clock_.get(), kReadingInterval, GetReportWindows(),
      state_monitor_);
  adj_clock_metrics_ = std::make_unique<TimestampMetrics>(
      "AdjClock", adjusting_clock_.get(), kReadingInterval, GetReportWindows(),
      state_monitor_);
  for (const auto& [window, name] : GetReportWindows()) {
    adjustment_reporters_.push_back(std::make_unique<ClockAdjustmentReporter>(
        adjusting_clock_.get(), window, state_monitor_));
  }
}

ClockAdjusterManager::~ClockAdjusterManager() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
}

void ClockAdjusterManager::Start() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (is_inert()) return;
  // Set even while OFF, so that a later SetStatus() to ON or DRY knows it has to start the clocks.
  running_ = true;
  if (status_ == ClockAdjusterStatus::OFF) return;
  LOG(INFO) << "Clock adjuster started";
  reference_clock_->Start(kReadingInterval);
  adjusting_clock_->Start(kReadingInterval);
}

void ClockAdjusterManager::Stop() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // While OFF the clocks are stopped already, and running_ stays set.
  if (is_inert() || !running_ || status_ == ClockAdjusterStatus::OFF) return;
  running_ = false;
  LOG(INFO) << "Clock adjuster stopped";
  reference_clock_->Stop();
  adjusting_clock_->Stop();
}

void ClockAdjusterManager::SetStatus(ClockAdjusterStatus status) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (is_inert() || status == status_) return;
  state_monitor_->UpdateStateInternal(
      "DockAudio", "CLOCK_ADJUSTER_STATUS", ClockAdjusterStatusName(status),
      base::Time::Now(), StateMonitor::kOldAndNewValue);
  if (status == ClockAdjusterStatus::OFF) {
    if (!running_) {
      status_ = status;
      return;
    }
    // Runs while status_ still holds the old value: with OFF already stored, Stop() would return
    // early and leave the clocks going.
    Stop();
    running_ = true;  // So that leaving OFF starts the clocks again.
  } else {
    adjusting_clock_->SetDryRun(status == ClockAdjusterStatus::DRY);
    if (!running_) {
      status_ = status;
      return;
    }
  }
  const ClockAdjusterStatus old = status_;
  // Stored before Start(), which returns without starting the clocks while status_ is OFF.
  status_ = status;
  if (old == ClockAdjusterStatus::OFF) Start();
}

void ClockAdjusterManager::OnAudioBufferDelayComputed(double delay_us) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (adjuster_) adjuster_->OnAudioBufferDelayComputed(delay_us);
}

void ClockAdjusterManager::SetBufferLevelRecovery(bool enabled) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (adjuster_) adjuster_->SetBufferLevelRecovery(enabled);
}

void ClockAdjusterManager::SaveTimestampsForDebugging(
    const base::FilePath& path, base::TimeDelta duration) {}

}  // namespace ondrel
