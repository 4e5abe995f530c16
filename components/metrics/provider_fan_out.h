// The metrics service's providers in registration order: every hook called
// on the fan-out reaches each of them in turn.

#ifndef COMPONENTS_METRICS_PROVIDER_FAN_OUT_H_
#define COMPONENTS_METRICS_PROVIDER_FAN_OUT_H_

#include <memory>
#include <vector>

#include "components/metrics/metrics_provider.h"

namespace ondrel {

class ProviderFanOut : public MetricsProvider {
 public:
  ProviderFanOut();
  ~ProviderFanOut() override;

  void RegisterProvider(std::unique_ptr<MetricsProvider> provider);
  const std::vector<std::unique_ptr<MetricsProvider>>& providers() const {
    return providers_;
  }

  // MetricsProvider:
  void Init() override;
  // |done| runs once every provider has finished its own.
  void InitAsync(base::OnceClosure done) override;
  void OnNewLog() override;
  void OnRecordingStarted() override;
  void OnRecordingStopped() override;
  void OnClientIdsCleared() override;
  void OnBackground() override;
  // The service walks the providers itself for separate logs.
  bool HasSeparateData() override;
  void FillSystemProfileAt(base::TimeTicks log_created,
                           metrics::SystemProfileProto* profile) override;
  // Asks every provider, then answers whether any said yes.
  bool HasStabilityData() override;
  void AddPreviousSessionData(metrics::GlentUserMetricsExtension* log) override;
  void AddCurrentSessionData(metrics::GlentUserMetricsExtension* log) override;
  void ClearSavedStability() override;
  void AddHistograms(base::HistogramSnapshotManager* snapshots) override;
  void AddInitialHistograms(base::HistogramSnapshotManager* snapshots) override;

 private:
  std::vector<std::unique_ptr<MetricsProvider>> providers_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_PROVIDER_FAN_OUT_H_
