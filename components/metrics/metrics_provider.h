// A source of usage-log content other than histograms and user actions.
// The metrics service calls each hook on every provider in registration
// order; every hook does nothing unless a provider overrides it.

#ifndef COMPONENTS_METRICS_METRICS_PROVIDER_H_
#define COMPONENTS_METRICS_METRICS_PROVIDER_H_

#include "base/functional/callback.h"
#include "base/time/time.h"

namespace base {
class HistogramSnapshotManager;
}  // namespace base

namespace metrics {
class GlentUserMetricsExtension;
class SystemProfileProto;
}  // namespace metrics

namespace ondrel {

class MetricsProvider {
 public:
  MetricsProvider() = default;
  MetricsProvider(const MetricsProvider&) = delete;
  MetricsProvider& operator=(const MetricsProvider&) = delete;
  virtual ~MetricsProvider() = default;

  virtual void Init();
  // Asynchronous start-up work; runs |done| when finished (at once here).
  virtual void InitAsync(base::OnceClosure done);
  virtual void OnNewLog();
  virtual void OnRecordingStarted();
  virtual void OnRecordingStopped();
  virtual void OnClientIdsCleared();
  virtual void OnBackground();
  // Whether the provider has a log of its own to fill.
  virtual bool HasSeparateData();
  virtual void FillSeparateLog(base::OnceCallback<void(bool)> done,
                               metrics::GlentUserMetricsExtension* log,
                               base::HistogramSnapshotManager* snapshots);
  virtual void FillSystemProfile(metrics::SystemProfileProto* profile);
  // The log's creation time; the default forwards to FillSystemProfile.
  virtual void FillSystemProfileAt(base::TimeTicks log_created,
                                   metrics::SystemProfileProto* profile);
  // Whether the previous run left data for a previous-session log.
  virtual bool HasStabilityData();
  // Both forward to AddStabilityCounts on the log's profile.
  virtual void AddPreviousSessionData(metrics::GlentUserMetricsExtension* log);
  virtual void AddCurrentSessionData(metrics::GlentUserMetricsExtension* log);
  virtual void AddStabilityCounts(metrics::SystemProfileProto* profile);
  virtual void ClearSavedStability();
  virtual void AddHistograms(base::HistogramSnapshotManager* snapshots);
  virtual void AddInitialHistograms(base::HistogramSnapshotManager* snapshots);
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_METRICS_PROVIDER_H_
