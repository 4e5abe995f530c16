// Publishes, at the end of every window, the time-weighted mean, variance,
// minimum and maximum of the adjustable clock's trim over that window, as
// the state "DockAudio-ClockAdjustment-<window>" ("30sec", "5min", "1hr").

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTMENT_REPORTER_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTMENT_REPORTER_H_

#include <string>

#include "base/time/time.h"
#include "base/timer/timer.h"
#include "device/clock_source/clock_source.h"

namespace ondrel {

class StateMonitor;

class ClockAdjustmentReporter
    : public AdjustableClockSource::AdjustmentObserver {
 public:
  // Observes |clock| (which outlives it) and reports every |window|, at
  // least 1 second, from now on.
  ClockAdjustmentReporter(AdjustableClockSource* clock, base::TimeDelta window,
                          StateMonitor* state_monitor);
  ClockAdjustmentReporter(const ClockAdjustmentReporter&) = delete;
  ClockAdjustmentReporter& operator=(const ClockAdjustmentReporter&) = delete;
  ~ClockAdjustmentReporter() override;

  // AdjustableClockSource::AdjustmentObserver:
  void OnAdjustment(float ppm) override;

  // The timer's task: records the window's summary and starts a new one.
  void Report();

  const std::string& name() const { return name_; }

 private:
  void Reset(float value);

  int count_ = 0;  // Adjustments in the window, plus the closing one.
  float weighted_mean_ = 0;
  float weighted_mean_square_ = 0;
  float min_ = 0;
  float max_ = 0;
  float last_value_ = 0;
  base::TimeTicks last_update_time_;
  AdjustableClockSource* const clock_;
  const base::TimeDelta window_;
  const std::string name_;
  StateMonitor* const state_monitor_;
  base::RepeatingTimer timer_;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTMENT_REPORTER_H_
