// The rate filter every metrics logger asks before it sends a call on.
// Per metric name it keeps a count of recent calls that decays over a
// 300-second window; a name over its limit (50 for events, 300 for
// histograms) stays blocked until it has been quiet for a whole window.
// Blocking is logged and reported as a "Dovrel.BlockedMetrics" event.

#ifndef IOT_SERVICES_METRICS_METRICS_FILTER_H_
#define IOT_SERVICES_METRICS_METRICS_FILTER_H_

#include <cstdint>
#include <map>
#include <string>

#include "base/time/time.h"

namespace ondrel {

class MetricsRecorder;

class MetricsFilter {
 public:
  virtual ~MetricsFilter() = default;
  // True when the call is to be dropped.
  virtual bool ShouldSuppressEvent(const std::string& name) = 0;
  virtual bool ShouldSuppressHistogram(const std::string& name) = 0;
};

class MetricsFilterImpl : public MetricsFilter {
 public:
  static constexpr base::TimeDelta kWindow = base::TimeDelta::FromSeconds(300);
  static constexpr uint32_t kEventLimit = 50;
  static constexpr uint32_t kHistogramLimit = 300;

  // Suppressions are reported through |recorder| (not owned; may be null,
  // then they are only logged).
  explicit MetricsFilterImpl(MetricsRecorder* recorder);
  MetricsFilterImpl(const MetricsFilterImpl&) = delete;
  MetricsFilterImpl& operator=(const MetricsFilterImpl&) = delete;
  ~MetricsFilterImpl() override;

  bool ShouldSuppressEvent(const std::string& name) override;
  bool ShouldSuppressHistogram(const std::string& name) override;

  size_t entry_count_for_testing() const { return entries_.size(); }

 private:
  struct Entry {
    int32_t allowed = 1;
    uint32_t count = 0;
    base::TimeTicks last;
    uint32_t ignored = 0;
    uint32_t limit = 0;
  };

  bool ShouldSuppress(const std::string& name, uint32_t limit);
  void ReportSuppression(const std::string& name, uint32_t ignored);
  // Drops entries idle for a whole window: their next call would reset
  // them anyway, so this only bounds memory. Runs at most once a window.
  void DropIdleEntries(base::TimeTicks now);

  MetricsRecorder* const recorder_;
  std::map<std::string, Entry> entries_;
  base::TimeTicks last_sweep_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_METRICS_FILTER_H_
