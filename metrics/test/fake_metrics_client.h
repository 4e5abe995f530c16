// Test support: the reporting policy and the device client as plain,
// changeable answers, with uploads recorded in a FakeUploadRecord.

#ifndef METRICS_TEST_FAKE_METRICS_CLIENT_H_
#define METRICS_TEST_FAKE_METRICS_CLIENT_H_

#include <memory>
#include <string>
#include <vector>

#include "components/metrics/iot_metrics_service_client.h"
#include "components/metrics/offline_metrics_delegate.h"
#include "components/metrics/test/fake_log_uploader.h"

namespace ondrel::test {

// Two answers are fields that a test may change between calls. The other three are fixed at true,
// so their false branches cannot be reached through this class.
class FakeOfflineMetricsDelegate : public OfflineMetricsDelegate {
 public:
  bool HasReportingDecision() override { return has_reporting_decision; }
  bool IsReportingForced() override { return true; }
  bool ShouldReportEphemeralId() override { return report_ephemeral_id; }
  bool ShouldReportCloudDeviceId() override { return true; }
  bool ShouldSaveLogsLocally() override { return true; }

  // A build without a release channel decides itself.
  bool has_reporting_decision = true;
  // Off by default: a test of the ephemeral id turns it on before the code under test asks.
  bool report_ephemeral_id = false;
};

// Calls that matter to a test leave a trace in the public fields; the rest return constants or do
// nothing.
class FakeIotMetricsServiceClient : public IotMetricsServiceClient {
 public:
  // Null, as is GetMetricsSender, so this client suits only code that dereferences neither.
  MetricsService* Service() override { return nullptr; }
  void SetClientId(const std::string& id) override { client_id = id; }
  int32_t ProductCode() override { return 35; }
  std::string Locale() override { return "en-US"; }
  // Returns false and leaves |brand| as it was.
  bool BrandText(std::string* brand) override { return false; }
  metrics::SystemProfileProto::Channel Channel() override {
    return metrics::SystemProfileProto::CHANNEL_BETA;
  }
  bool IsExtendedStable() override { return false; }
  std::string VersionText() override { return "92.0.4515.0-K386727"; }
  // Runs |done| before returning, so the caller's next step happens inside this call and no task
  // loop is needed.
  void CollectFinalData(base::OnceClosure done) override {
    std::move(done).Run();
  }
  // The URLs are ignored. The uploader is handed the address of |uploads|, so this client must
  // stay alive for as long as the uploader may write there.
  std::unique_ptr<LogUploader> MakeUploader(
      const url::Url& server_url, const url::Url& insecure_server_url,
      std::string_view mime_type, int service_kind,
      UploadCompleteCallback on_upload_complete) override {
    mime_types.push_back(std::string(mime_type));
    service_kinds.push_back(service_kind);
    auto uploader = std::make_unique<FakeLogUploader>(
        &uploads, std::move(on_upload_complete));
    last_uploader = uploader.get();
    return uploader;
  }
  base::TimeDelta StandardUploadInterval() override {
    return base::TimeDelta::FromSeconds(300);
  }

  void Initialize(MetricsRecorderImpl* recorder) override {}
  void Teardown() override {}
  void OnEventRecorded() override { ++events_recorded; }
  void EnableMetricsService(bool enabled) override {
    enable_calls.push_back(enabled);
  }
  std::string GetClientId() override { return client_id; }
  MetricsSender* GetMetricsSender() override { return nullptr; }
  bool IsReportingEnabled() override { return true; }

  std::string client_id = "5f1b7c1e-2d3a-4b5c-8d9e-0f1a2b3c4d5e";
  FakeUploadRecord uploads;
  // Not owned: null until the first MakeUploader, and dangling once the owner of that uploader
  // destroys it.
  FakeLogUploader* last_uploader = nullptr;
  // Grows together with service_kinds, one entry per MakeUploader call, so equal indexes belong to
  // the same call.
  std::vector<std::string> mime_types;
  std::vector<int> service_kinds;
  int events_recorded = 0;
  std::vector<bool> enable_calls;
};

}  // namespace ondrel::test

#endif  // METRICS_TEST_FAKE_METRICS_CLIENT_H_
