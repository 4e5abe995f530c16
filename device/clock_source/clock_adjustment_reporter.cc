/*
 * Turns the clock's stepwise trim into one summary per window. OnAdjustment adds the outgoing
 * value to running sums, weighted by its time in force; Report, run by the repeating timer, closes
 * the last stretch, publishes and calls Reset. Value and time of the last change carry the state
 * between calls.
 */
#include "device/clock_source/clock_adjustment_reporter.h"

#include <sstream>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "state_monitor/state_monitor.h"

namespace ondrel {
namespace {

// "30sec", "5min", "1hr": the window in the largest whole unit below it.
std::string WindowInWords(base::TimeDelta window) {
  // The bounds are exclusive and the remainder is dropped: 60 s gives "1min", and so does 90 s.
  if (window < base::Seconds(60))
    return std::to_string(window.InSeconds()) + "sec";
  if (window < base::Hours(1))
    return std::to_string(window.InMinutes()) + "min";
  return std::to_string(window.InHours()) + "hr";
}

}  // namespace

ClockAdjustmentReporter::ClockAdjustmentReporter(AdjustableClockSource* clock,
                                                 base::TimeDelta window,
                                                 StateMonitor* state_monitor)
    : clock_(clock),
      window_(window),
      name_("DockAudio-ClockAdjustment-" + WindowInWords(window)),
      state_monitor_(state_monitor) {
  CHECK_GE(window_, base::Seconds(1));
  // Must come before the first adjustment can arrive: OnAdjustment measures from the start time
  // and value set here.
  Reset(clock_->GetAdjustmentPpm());
  clock_->AddAdjustmentObserver(this);
  // Unretained holds because the timer is a member: destroying the reporter stops it.
  timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("ClockAdjustmentReporter"),
               window_,
               base::BindRepeating(&ClockAdjustmentReporter::Report,
                                   base::Unretained(this)));
}

ClockAdjustmentReporter::~ClockAdjustmentReporter() {
  clock_->RemoveAdjustmentObserver(this);
}

void ClockAdjustmentReporter::OnAdjustment(float ppm) {
  const base::TimeTicks now = base::TimeTicks::Now();
  // The share of the window during which the previous value was in force.
  const double fraction = (now - last_update_time_) / window_;
  const double last = last_value_;
  // Shares add up to 1 when the report comes one window after the reset, so the sums need no
  // division.
  weighted_mean_ = static_cast<float>(weighted_mean_ + last * fraction);
  weighted_mean_square_ =
      static_cast<float>(weighted_mean_square_ + last * last * fraction);
  if (ppm < min_) min_ = ppm;
  if (ppm > max_) max_ = ppm;
  last_update_time_ = now;
  last_value_ = ppm;
  count_ += 1;
}

void ClockAdjustmentReporter::Report() {
  // Raises the count too, hence the 1 taken off below.
  OnAdjustment(last_value_);  // Weighs in the value in force until now.
  const double mean = weighted_mean_;
  std::ostringstream text;
  text << "count: " << (count_ - 1) << ", avg: " << weighted_mean_
       << ", var: " << (weighted_mean_square_ - mean * mean)
       << ", min: " << min_ << ", max: " << max_;
  state_monitor_->UpdateStateInternal(name_, "", text.str(), base::Time::Now(),
                                      StateMonitor::kNewValue);
  // The value in force opens the next window and seeds its minimum and maximum.
  Reset(last_value_);
}

void ClockAdjustmentReporter::Reset(float value) {
  count_ = 0;
  weighted_mean_ = 0;
  weighted_mean_square_ = 0;
  min_ = max_ = last_value_ = value;
  last_update_time_ = base::TimeTicks::Now();
}

}  // namespace ondrel
