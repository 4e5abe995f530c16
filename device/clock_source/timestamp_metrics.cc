/*
 * Turns the batches of ticks that a clock delivers into text summaries for the state monitor. Both
 * observer calls lead to OnTimestamps, which reduces a batch to one mean and one variance and
 * hands the pair to every window. A window gathers pairs until its count of batches is reached,
 * publishes two summaries and counts again from zero. Windows keep their own figures, so a short
 * one that ends leaves a longer one running.
 */
#include "device/clock_source/timestamp_metrics.h"

#include <atomic>
#include <cmath>

#include "base/logging.h"
#include "base/numerics/clamped_math.h"
#include "base/numerics/safe_conversions.h"
#include "device/clock_source/log_util.h"
#include "state_monitor/state_monitor.h"

namespace ondrel {
namespace {

constexpr int kLogEveryN = 10;
// Shared by all instances in the process, so their warnings are throttled together.
std::atomic<int> g_single_timestamp_log_counter{0};

int64_t BatchesPerReport(base::TimeDelta window, base::TimeDelta tick,
                         base::TimeDelta reading_interval) {
  // A tick of 0 (or a reading interval under 1 ms) divides by zero: the
  // window then saturates and never ends.
  const double batches =
      window / tick / static_cast<double>(reading_interval.InMilliseconds());
  // The cap is that of int although the return type is wider. With a tick of 1001 us and a reading
  // interval of 1 s, a window of 1 h comes to 3596.4 batches, so 3596. A result of 0 reports after
  // every batch.
  return base::saturated_cast<int>(std::round(batches));
}

}  // namespace

TimestampMetrics::TimestampMetrics(std::string name, ClockSource* clock,
                                   base::TimeDelta reading_interval,
                                   const ReportWindows& windows,
                                   StateMonitor* state_monitor)
    : name_(std::move(name)), clock_(clock), state_monitor_(state_monitor) {
  const base::TimeDelta tick = clock_->GetExpectedTickInterval();
  for (const auto& [window, window_name] : windows) {
    windows_.emplace_back(BatchesPerReport(window, tick, reading_interval),
                          "DockAudio-" + name_ + "-" + window_name);
  }
  // Comes last, so that no batch can arrive before the windows exist.
  clock_->AddObserver(this);
}

TimestampMetrics::~TimestampMetrics() { clock_->RemoveObserver(this); }

void TimestampMetrics::OnReferenceTimestamps(
    const std::vector<int64_t>& timestamps) {
  OnTimestamps(timestamps);
}

void TimestampMetrics::OnAdjustingTimestamps(
    const std::vector<int64_t>& timestamps) {
  OnTimestamps(timestamps);
}

void TimestampMetrics::OnTimestamps(const std::vector<int64_t>& timestamps) {
  // One tick makes no interval, so such a batch does not bring the end of a window nearer.
  if (timestamps.size() == 1) {
    if (ShouldLogEveryN(&g_single_timestamp_log_counter, kLogEveryN))
      LOG(WARNING) << "Timestamp buffer of size 1";
    return;
  }
  if (timestamps.empty()) return;
  // Only the intervals within the batch count.
  RunningStats intervals;
  for (size_t i = 1; i < timestamps.size(); ++i) {
    // Clamped, since the difference of two extreme timestamps may not fit in 64 bits.
    intervals.Add(base::ClampSub(timestamps[i], timestamps[i - 1]));
  }
  const int64_t mean = base::saturated_cast<int64_t>(intervals.mean());
  const int64_t variance = base::saturated_cast<int64_t>(intervals.variance());
  for (WindowStats& window : windows_) {
    window.Add(mean, variance, state_monitor_);
  }
}

std::vector<int64_t> TimestampMetrics::BatchesPerReportForTesting() const {
  std::vector<int64_t> batches;
  for (const WindowStats& window : windows_)
    batches.push_back(window.batches_per_report());
  return batches;
}

// static
void TimestampMetrics::ResetLogCountersForTesting() {
  g_single_timestamp_log_counter = 0;
}

TimestampMetrics::WindowStats::WindowStats(int64_t batches_per_report,
                                           std::string name)
    : batches_per_report_(batches_per_report), name_(std::move(name)) {}

void TimestampMetrics::WindowStats::Add(int64_t mean, int64_t variance,
                                        StateMonitor* state_monitor) {
  means_.Add(mean);
  variances_.Add(variance);
  batch_count_ += 1;
  if (batch_count_ < batches_per_report_) return;
  // Format below also empties the statistics, so the count is all that needs resetting here for
  // the next window.
  batch_count_ = 0;
  state_monitor->UpdateStateInternal(name_, "Mean", means_.Format(),
                                     base::Time::Now(),
                                     StateMonitor::kNewValue);
  state_monitor->UpdateStateInternal(name_, "Var", variances_.Format(),
                                     base::Time::Now(),
                                     StateMonitor::kNewValue);
}

}  // namespace ondrel
