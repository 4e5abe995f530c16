// The metrics service's view of its embedder: everything about the device,
// the build and the upload path that a usage log needs.

#ifndef COMPONENTS_METRICS_METRICS_SERVICE_CLIENT_H_
#define COMPONENTS_METRICS_METRICS_SERVICE_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/functional/callback.h"
#include "base/time/time.h"
#include "components/metrics/log_uploader.h"
#include "protos/metrics/system_profile.pb.h"
#include "url/url.h"

namespace ondrel {

class KeyedMetricsService;
class MetricsService;

// The log store's limits. Each queue keeps at least |*_min_count| logs and
// at least |*_min_bytes| of logs; ongoing logs larger than
// |max_ongoing_log_size| are dropped (and not sent again after a failure).
struct StorageLimits {
  size_t initial_min_count = 20;
  size_t initial_min_bytes = 307200;
  size_t ongoing_min_count = 8;
  size_t ongoing_min_bytes = 307200;
  size_t max_ongoing_log_size = 102400;
};

// Where usage logs go when they are sent to a server, and the MIME type of
// their body.
inline constexpr char kDefaultMetricsServerUrl[] =
    "https://kpx-metrics.invalid/kpx/v2";
inline constexpr char kDefaultPlainMetricsServerUrl[] =
    "http://kpx-metrics.invalid/kpx/v2";
inline constexpr char kMetricsMimeType[] = "application/vnd.glent.kpx";
// The switch that replaces the client's standard upload interval.
inline constexpr char kMetricsUploadIntervalSwitch[] =
    "metrics-upload-interval";

class MetricsServiceClient {
 public:
  MetricsServiceClient() = default;
  MetricsServiceClient(const MetricsServiceClient&) = delete;
  MetricsServiceClient& operator=(const MetricsServiceClient&) = delete;
  virtual ~MetricsServiceClient() = default;

  virtual MetricsService* Service() = 0;
  virtual KeyedMetricsService* SecondService();
  virtual bool MayUploadForUser(uint64_t user_id);
  virtual void SetClientId(const std::string& client_id) = 0;
  virtual int32_t ProductCode() = 0;
  virtual std::string Locale() = 0;
  // False when the build has no brand text.
  virtual bool BrandText(std::string* brand) = 0;
  virtual metrics::SystemProfileProto::Channel Channel() = 0;
  virtual bool IsExtendedStable() = 0;
  virtual std::string VersionText() = 0;
  virtual void OnProfileUpdated(const std::string& serialized_profile);
  // Gathers whatever must go into the log about to close, then runs |done|.
  virtual void CollectFinalData(base::OnceClosure done) = 0;
  virtual url::Url GetServerUrl();
  virtual url::Url GetPlainServerUrl();
  virtual std::unique_ptr<LogUploader> MakeUploader(
      const url::Url& server_url, const url::Url& insecure_server_url,
      std::string_view mime_type, int service_kind,
      UploadCompleteCallback on_upload_complete) = 0;
  virtual base::TimeDelta StandardUploadInterval() = 0;
  // Opens the first log at once instead of after a start-up delay.
  virtual bool StartsFast();
  virtual void OnLoadingState();
  virtual void OnPluginError();
  virtual bool IsPolicyManaged();
  virtual int DefaultStateKind();
  virtual bool UsesCellularRules();
  virtual bool AllowsExternalTrials();
  virtual bool SecondServiceConsent1();
  virtual bool SecondServiceConsent2();
  virtual bool SecondServiceConsent3();
  virtual std::string LoggablePackageName();
  virtual std::string UploadSigningKey();
  virtual bool ResetIdsOnClone();
  virtual StorageLimits GetStoreLimits();
  // The serialised bytes other processes' histogram deltas may add to the
  // log being finished (the largest size_t, PeerHistogramDeltas::kAnyRoom:
  // no bound beyond the log's): a store that keeps logs for a collector
  // may leave them less.
  virtual size_t RoomForOtherProcesses();

  // The interval between rotations: the "metrics-upload-interval" switch
  // in seconds (at least 20) when it holds an integer, else
  // StandardUploadInterval.
  base::TimeDelta GetUploadIntervalSetting();
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_METRICS_SERVICE_CLIENT_H_
