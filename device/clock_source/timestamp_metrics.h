// Interval statistics of one clock, published through the state monitor:
// each batch's mean and variance of the intervals between its ticks are
// summarised over report windows (a count of batches each), and at the
// end of a window the summary of the means ("Mean") and of the variances
// ("Var") is recorded under "DockAudio-<clock>-<window>".

#ifndef DEVICE_CLOCK_SOURCE_TIMESTAMP_METRICS_H_
#define DEVICE_CLOCK_SOURCE_TIMESTAMP_METRICS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/time/time.h"
#include "device/clock_source/clock_source.h"
#include "device/clock_source/running_stats.h"

namespace ondrel {

class StateMonitor;

// (window, name) pairs.
using ReportWindows = std::vector<std::pair<base::TimeDelta, std::string>>;

class TimestampMetrics : public ClockSource::Observer {
 public:
  // Observes |clock| (which outlives it) until destroyed. A window's
  // length in batches is window / tick interval / whole milliseconds of
  // |reading_interval|, rounded: the window's own length only when the
  // clock ticks once a millisecond.
  TimestampMetrics(std::string name, ClockSource* clock,
                   base::TimeDelta reading_interval,
                   const ReportWindows& windows, StateMonitor* state_monitor);
  TimestampMetrics(const TimestampMetrics&) = delete;
  TimestampMetrics& operator=(const TimestampMetrics&) = delete;
  ~TimestampMetrics() override;

  // ClockSource::Observer; both lead to OnTimestamps.
  void OnReferenceTimestamps(const std::vector<int64_t>& timestamps) override;
  void OnAdjustingTimestamps(const std::vector<int64_t>& timestamps) override;

  void OnTimestamps(const std::vector<int64_t>& timestamps);

  // The batches per report of each window, in order.
  std::vector<int64_t> BatchesPerReportForTesting() const;

  // The process-wide counter of the throttled log line starts afresh.
  static void ResetLogCountersForTesting();

 private:
  class WindowStats {
   public:
    WindowStats(int64_t batches_per_report, std::string name);
    void Add(int64_t mean, int64_t variance, StateMonitor* state_monitor);
    int64_t batches_per_report() const { return batches_per_report_; }

   private:
    const int64_t batches_per_report_;
    const std::string name_;
    int64_t batch_count_ = 0;
    RunningStats means_;
    RunningStats variances_;
  };

  const std::string name_;
  ClockSource* const clock_;
  StateMonitor* const state_monitor_;
  std::vector<WindowStats> windows_;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_TIMESTAMP_METRICS_H_
