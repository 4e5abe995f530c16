// IotStabilityProvider: reports the device's stability counters (kept in
// preferences) in the next log and resets them, and takes the crash
// reports that other programs leave in the shared sample file: each one
// marks the metrics service as active.

#ifndef METRICS_IOT_STABILITY_PROVIDER_H_
#define METRICS_IOT_STABILITY_PROVIDER_H_

#include <string>

#include "base/memory/weak_ptr.h"
#include "components/metrics/metrics_provider.h"

class PrefRegistry;
class PrefService;

namespace ondrel {

class MetricsService;

class IotStabilityProvider : public MetricsProvider {
 public:
  // Neither is owned; both outlive the provider (the service owns it).
  IotStabilityProvider(MetricsService* service, PrefService* prefs);
  IotStabilityProvider(const IotStabilityProvider&) = delete;
  IotStabilityProvider& operator=(const IotStabilityProvider&) = delete;
  ~IotStabilityProvider() override;

  static void RegisterPrefs(PrefRegistry* registry);

  // MetricsProvider: moves each non-zero counter into the profile.
  void AddStabilityCounts(metrics::SystemProfileProto* profile) override;

  // One crash of |kind| ("user", "kernel", "uncleanshutdown") reported by
  // another program. Main sequence only.
  virtual void RecordCrash(const std::string& kind);

  // For the sample-file collector, which posts crashes to this sequence.
  base::WeakPtr<IotStabilityProvider> GetWeakPtr() {
    return weak_factory_.GetWeakPtr();
  }

 private:
  MetricsService* const service_;
  PrefService* const prefs_;
  base::WeakPtrFactory<IotStabilityProvider> weak_factory_{this};
};

}  // namespace ondrel

#endif  // METRICS_IOT_STABILITY_PROVIDER_H_
