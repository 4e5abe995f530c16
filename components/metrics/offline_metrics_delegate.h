// How a dock without its own network connection reports usage metrics.

#ifndef COMPONENTS_METRICS_OFFLINE_METRICS_DELEGATE_H_
#define COMPONENTS_METRICS_OFFLINE_METRICS_DELEGATE_H_

namespace ondrel {

class OfflineMetricsDelegate {
 public:
  virtual ~OfflineMetricsDelegate() = default;

  // Whether the build decides reporting itself (then IsReportingForced
  // holds) instead of following the user's opt-in.
  virtual bool HasReportingDecision() = 0;
  virtual bool IsReportingForced() = 0;
  virtual bool ShouldReportEphemeralId() = 0;
  virtual bool ShouldReportCloudDeviceId() = 0;
  // Logs are kept as files for the tablet rather than sent to a server.
  virtual bool ShouldSaveLogsLocally() = 0;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_OFFLINE_METRICS_DELEGATE_H_
