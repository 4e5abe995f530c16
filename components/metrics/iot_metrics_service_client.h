// What the dock's own metrics objects (the recorder, the device providers,
// the samples collector) ask of the device client beyond the metrics
// service's needs, so that they can be built against it alone.

#ifndef COMPONENTS_METRICS_IOT_METRICS_SERVICE_CLIENT_H_
#define COMPONENTS_METRICS_IOT_METRICS_SERVICE_CLIENT_H_

#include <string>

#include "components/metrics/enabled_state_provider.h"
#include "components/metrics/metrics_service_client.h"

namespace ondrel {

class MetricsRecorderImpl;
class MetricsSender;

// The switch under which reports stay off even with consent.
inline constexpr char kForceFieldTrialsSwitch[] = "force-fieldtrials";

class IotMetricsServiceClient : public MetricsServiceClient,
                                public EnabledStateProvider {
 public:
  // Builds the client state, the metrics service and its providers over
  // |recorder|, and starts the service when reporting is enabled.
  virtual void Initialize(MetricsRecorderImpl* recorder) = 0;
  // Marks the clean shutdown and stops the service.
  virtual void Teardown() = 0;
  // A device event was queued: the service is not idle.
  virtual void OnEventRecorded() = 0;
  // Starts or stops the service; callable from any sequence.
  virtual void EnableMetricsService(bool enabled) = 0;
  virtual std::string GetClientId() = 0;
  virtual MetricsSender* GetMetricsSender() = 0;
  // The device's consent rule: forced by the build, or the user's opt-in.
  virtual bool IsReportingEnabled() = 0;

  // EnabledStateProvider: consent is IsReportingEnabled; reports may go
  // out unless the process runs with "force-fieldtrials".
  bool IsConsentGiven() override;
  bool IsReportingAllowed() override;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_IOT_METRICS_SERVICE_CLIENT_H_
