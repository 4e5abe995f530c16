// IotMetricsProvider: puts the dock's own data into every usage log: the
// pending device log with the queued device events (and one heartbeat
// taken at the log's closing), the client id hash, the virtual track, and
// the device's identity and hardware facts. The identity goes into the
// first log, again once the cloud device id becomes known, and then once
// a day. It also names the hardware in the system profile.

#ifndef METRICS_IOT_METRICS_PROVIDER_H_
#define METRICS_IOT_METRICS_PROVIDER_H_

#include "components/metrics/metrics_provider.h"
#include "metrics/device_log_info.h"

class PrefService;

namespace ondrel {

class IotMetricsServiceClient;
class OfflineMetricsDelegate;
class QuilloSysInfo;
class ServiceMetricsRecorder;
class SystemProperties;

class IotMetricsProvider : public MetricsProvider {
 public:
  static constexpr char kHeartbeatEvent[] = "Quillo.System.Time.Heartbeat";

  // None is owned; all outlive the provider. Reads the hardware facts.
  IotMetricsProvider(QuilloSysInfo* sys_info, SystemProperties* properties,
                     OfflineMetricsDelegate* delegate, PrefService* prefs,
                     ServiceMetricsRecorder* recorder,
                     IotMetricsServiceClient* client);
  IotMetricsProvider(const IotMetricsProvider&) = delete;
  IotMetricsProvider& operator=(const IotMetricsProvider&) = delete;
  ~IotMetricsProvider() override;

  // MetricsProvider:
  void FillSystemProfile(metrics::SystemProfileProto* profile) override;
  void AddCurrentSessionData(metrics::GlentUserMetricsExtension* log) override;

 private:
  void FillCloudDeviceId(::metrics::QuilloLogsProto* logs);
  void FillDeviceInfo(::metrics::QuilloLogsProto* logs);

  QuilloSysInfo* const sys_info_;
  SystemProperties* const properties_;
  OfflineMetricsDelegate* const delegate_;
  PrefService* const prefs_;
  ServiceMetricsRecorder* const recorder_;
  IotMetricsServiceClient* const client_;
  const HardwareInfo hardware_;
  bool device_info_reported_ = false;
  bool cloud_device_id_found_ = false;
};

}  // namespace ondrel

#endif  // METRICS_IOT_METRICS_PROVIDER_H_
