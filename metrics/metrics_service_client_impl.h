// MetricsServiceClientImpl: the dock's answers to the usage-metrics log
// service (product, version, channel, locale, upload interval, where logs
// go) and the owner of the service itself. Its initialisation builds the
// client state, the metrics service with the device providers, and the
// collector of the shared sample file, and starts the service when
// reporting is enabled. Finished logs always go to the local store, for
// the tablet.
//
// Main sequence only; EnableMetricsService may be called from anywhere.

#ifndef METRICS_METRICS_SERVICE_CLIENT_IMPL_H_
#define METRICS_METRICS_SERVICE_CLIENT_IMPL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "components/metrics/iot_metrics_service_client.h"
#include "metrics/metrics_sender.h"

class PrefService;

namespace ondrel {

class ClientStateManager;
class DockStorageManager;
class IotStabilityProvider;
class MetricsRecorderImpl;
class OfflineMetricsDelegate;
class QuilloSysInfo;
class SystemProperties;
struct ClientIdBackup;

class MetricsServiceClientImpl : public IotMetricsServiceClient {
 public:
  static constexpr int32_t kProductCode = 35;
  // The build number every version text carries.
  static constexpr char kBuildNumber[] = "386727";
  static constexpr char kOverrideUploadUrlSwitch[] =
      "override-metrics-upload-url";

  // Builds the uploader of a device that sends its logs over the network
  // itself (the URL loader's side); this dock never does.
  using NetworkUploaderFactory =
      base::RepeatingCallback<std::unique_ptr<LogUploader>(
          const url::Url& server_url, const url::Url& insecure_server_url,
          std::string_view mime_type, int service_kind,
          UploadCompleteCallback on_upload_complete)>;

  // None is owned; all outlive the client. Reads the platform client id.
  MetricsServiceClientImpl(base::TimeDelta upload_interval,
                           PrefService* prefs, QuilloSysInfo* sys_info,
                           SystemProperties* properties,
                           OfflineMetricsDelegate* delegate,
                           DockStorageManager* storage,
                           NetworkUploaderFactory network_uploaders = {});
  MetricsServiceClientImpl(const MetricsServiceClientImpl&) = delete;
  MetricsServiceClientImpl& operator=(const MetricsServiceClientImpl&) =
      delete;
  ~MetricsServiceClientImpl() override;

  // MetricsServiceClient:
  MetricsService* Service() override;
  void SetClientId(const std::string& client_id) override;
  int32_t ProductCode() override;
  std::string Locale() override;
  bool BrandText(std::string* brand) override;
  metrics::SystemProfileProto::Channel Channel() override;
  bool IsExtendedStable() override;
  std::string VersionText() override;
  void CollectFinalData(base::OnceClosure done) override;
  url::Url GetServerUrl() override;
  std::unique_ptr<LogUploader> MakeUploader(
      const url::Url& server_url, const url::Url& insecure_server_url,
      std::string_view mime_type, int service_kind,
      UploadCompleteCallback on_upload_complete) override;
  base::TimeDelta StandardUploadInterval() override;
  bool StartsFast() override;
  // The local store's (DockStorageManager::RoomForOtherProcesses).
  size_t RoomForOtherProcesses() override;

  // IotMetricsServiceClient:
  void Initialize(MetricsRecorderImpl* recorder) override;
  void Teardown() override;
  void OnEventRecorded() override;
  void EnableMetricsService(bool enabled) override;
  std::string GetClientId() override;
  MetricsSender* GetMetricsSender() override;
  bool IsReportingEnabled() override;

  // Where the sample-file collector reads; tests move it before Initialize.
  void set_samples_file_for_testing(const base::FilePath& path) {
    samples_file_ = path;
  }

 private:
  // The client state manager's backup source.
  std::optional<ClientIdBackup> LoadIdBackup();

  const base::TimeDelta upload_interval_;
  PrefService* const prefs_;
  std::string client_id_;
  const std::string platform_client_id_;
  bool backup_asked_ = false;
  DockStorageManager* const storage_;
  std::unique_ptr<MetricsSender> sender_;
  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  std::unique_ptr<ClientStateManager> client_state_;
  std::unique_ptr<MetricsService> service_;
  QuilloSysInfo* const sys_info_;
  SystemProperties* const properties_;
  OfflineMetricsDelegate* const delegate_;
  const NetworkUploaderFactory network_uploaders_;
  base::FilePath samples_file_{MetricsSender::kSamplesFile};
  base::WeakPtrFactory<MetricsServiceClientImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // METRICS_METRICS_SERVICE_CLIENT_IMPL_H_
