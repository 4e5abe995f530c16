// A metrics service client for tests: fixed answers a test may change, and
// uploaders that record into one FakeUploadRecord.

#ifndef COMPONENTS_METRICS_TEST_TEST_METRICS_SERVICE_CLIENT_H_
#define COMPONENTS_METRICS_TEST_TEST_METRICS_SERVICE_CLIENT_H_

#include <memory>
#include <string>

#include "components/metrics/metrics_service_client.h"
#include "components/metrics/test/fake_log_uploader.h"

namespace ondrel {

class TestMetricsServiceClient : public MetricsServiceClient {
 public:
  TestMetricsServiceClient();
  ~TestMetricsServiceClient() override;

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
  std::unique_ptr<LogUploader> MakeUploader(
      const url::Url& server_url, const url::Url& insecure_server_url,
      std::string_view mime_type, int service_kind,
      UploadCompleteCallback on_upload_complete) override;
  base::TimeDelta StandardUploadInterval() override;
  bool StartsFast() override;
  std::string UploadSigningKey() override;
  StorageLimits GetStoreLimits() override;

  // Answers, free to change.
  MetricsService* service = nullptr;
  std::string client_id;
  int32_t product_code = 35;
  std::string locale = "en-US";
  metrics::SystemProfileProto::Channel channel =
      metrics::SystemProfileProto::CHANNEL_STABLE;
  std::string version = "92.0.4515.0-K386727";
  base::TimeDelta upload_interval = base::TimeDelta::FromSeconds(300);
  bool starts_fast = true;
  std::string signing_key;
  StorageLimits limits;

  // When set, MakeUploader returns none, as a client that cannot make one.
  bool no_uploader = false;
  int make_uploader_calls = 0;

  FakeUploadRecord uploads;
  // The uploader made last, still owned by whoever asked for it.
  FakeLogUploader* last_uploader = nullptr;
  std::string last_mime_type;
  int last_service_kind = -1;
  int final_data_collections = 0;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_TEST_TEST_METRICS_SERVICE_CLIENT_H_
