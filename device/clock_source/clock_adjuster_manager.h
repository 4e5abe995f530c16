// Owns the clock loop: the reference and adjustable clocks, the adaptive
// adjuster, and the statistics it publishes (the trim over 30 s, 5 min and
// 1 h; each clock's tick intervals over the same windows). The audio
// service starts and stops it with the host's audio endpoint, switches it
// between ON, DRY and OFF, and forwards buffer delays and the recovery
// switch. Everything, timers included, runs on the manager's sequence.
//
// Without both clocks (their switches incomplete) the manager is inert:
// every operation does nothing and nothing is published.

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_MANAGER_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_MANAGER_H_

#include <memory>
#include <vector>

#include "base/files/file_path.h"
#include "base/sequence_checker.h"
#include "base/time/time.h"
#include "device/clock_source/clock_adjuster.h"
#include "device/clock_source/clock_adjuster_status.h"
#include "device/clock_source/clock_adjustment_reporter.h"
#include "device/clock_source/clock_source.h"
#include "device/clock_source/timestamp_metrics.h"

namespace ondrel {

class StateMonitor;

// The statistics windows: 30 seconds, 5 minutes and 1 hour.
const ReportWindows& GetReportWindows();

class ClockAdjusterManager {
 public:
  // Either clock may be null (then the manager is inert). States go to
  // |state_monitor|, the process's monitor when null.
  ClockAdjusterManager(std::unique_ptr<ClockSource> reference,
                       std::unique_ptr<AdjustableClockSource> adjusting,
                       StateMonitor* state_monitor = nullptr);
  ClockAdjusterManager(const ClockAdjusterManager&) = delete;
  ClockAdjusterManager& operator=(const ClockAdjusterManager&) = delete;
  virtual ~ClockAdjusterManager();

  // The operations are virtual so that tests of the audio service can
  // record the calls it posts.
  //
  // The host's audio endpoint connected / disconnected: the clocks are
  // read once a second in between, unless the status is OFF.
  virtual void Start();
  virtual void Stop();
  virtual void SetStatus(ClockAdjusterStatus status);
  virtual void OnAudioBufferDelayComputed(double delay_us);
  virtual void SetBufferLevelRecovery(bool enabled);
  // Accepted and ignored: no timestamps are recorded for debugging.
  virtual void SaveTimestampsForDebugging(const base::FilePath& path,
                                          base::TimeDelta duration);

  bool is_inert() const { return !adjuster_; }

 private:
  bool running_ = false;
  ClockAdjusterStatus status_ = ClockAdjusterStatus::ON;
  StateMonitor* const state_monitor_;
  // Destroyed in reverse order: every observer leaves its clock first.
  std::unique_ptr<ClockSource> reference_clock_;
  std::unique_ptr<AdjustableClockSource> adjusting_clock_;
  std::unique_ptr<ClockAdjuster> adjuster_;  // Null when inert.
  std::vector<std::unique_ptr<ClockAdjustmentReporter>> adjustment_reporters_;
  std::unique_ptr<TimestampMetrics> ref_clock_metrics_;
  std::unique_ptr<TimestampMetrics> adj_clock_metrics_;
  SEQUENCE_CHECKER(sequence_checker_);
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_MANAGER_H_
