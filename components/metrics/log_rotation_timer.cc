/*
 * Holds back the first log rotation until the start-up work is done, whichever of the two comes
 * first, and then asks for the next delay after each finished rotation.
 */
#include "components/metrics/log_rotation_timer.h"

#include <utility>

#include "base/metrics/histogram_functions.h"

namespace ondrel {

LogRotationTimer::LogRotationTimer(
    base::RepeatingClosure rotation_task,
    base::RepeatingCallback<base::TimeDelta()> interval_source,
    bool fast_startup)
    : MetricsScheduler(std::move(rotation_task), fast_startup),
      interval_source_(std::move(interval_source)) {}

LogRotationTimer::~LogRotationTimer() = default;

void LogRotationTimer::FireTask() {
  if (startup_done_) {
    MetricsScheduler::FireTask();
    return;
  }
  RecordStartupOrder(InitSequence::kTimerFirst);
  startup_wait_ = true;
}

void LogRotationTimer::StartupTaskComplete() {
  // Set before FireTask is called below, which would otherwise take the firing for an early one
  // and go on waiting.
  startup_done_ = true;
  if (startup_wait_) {
    startup_wait_ = false;
    FireTask();
  } else {
    RecordStartupOrder(InitSequence::kStartupCompletedFirst);
  }
}

// The interval is asked for anew each time, so a changed value applies from the next rotation.
void LogRotationTimer::RotationDone() { TaskFinished(interval_source_.Run()); }

void LogRotationTimer::RecordStartupOrder(InitSequence sequence) {
  base::UmaHistogramEnumeration("KPX.InitSequence", static_cast<int>(sequence),
                                2);
}

}  // namespace ondrel
