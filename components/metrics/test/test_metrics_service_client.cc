/*
 * Answers the metrics service from fields that a test may set, and notes what the service asked
 * for. The uploaders it hands out write into its own |uploads| record, so the client must outlive
 * them.
 */
#include "components/metrics/test/test_metrics_service_client.h"

#include <utility>

namespace ondrel {

TestMetricsServiceClient::TestMetricsServiceClient() = default;
TestMetricsServiceClient::~TestMetricsServiceClient() = default;

MetricsService* TestMetricsServiceClient::Service() { return service; }

void TestMetricsServiceClient::SetClientId(const std::string& id) {
  client_id = id;
}

int32_t TestMetricsServiceClient::ProductCode() { return product_code; }
std::string TestMetricsServiceClient::Locale() { return locale; }
// Returning false leaves |brand| untouched, and UsageLog then writes no brand.
bool TestMetricsServiceClient::BrandText(std::string* brand) { return false; }

metrics::SystemProfileProto::Channel TestMetricsServiceClient::Channel() {
  return channel;
}

bool TestMetricsServiceClient::IsExtendedStable() { return false; }
std::string TestMetricsServiceClient::VersionText() { return version; }

void TestMetricsServiceClient::CollectFinalData(base::OnceClosure done) {
  ++final_data_collections;
  // Runs before this method returns, not from a posted task, so the caller must be ready for
  // |done| at once.
  std::move(done).Run();
}

std::unique_ptr<LogUploader> TestMetricsServiceClient::MakeUploader(
    const url::Url& server_url, const url::Url& insecure_server_url,
    std::string_view mime_type, int service_kind,
    UploadCompleteCallback on_upload_complete) {
  // Noted before the no_uploader check, so refused requests are counted too.
  ++make_uploader_calls;
  last_mime_type = std::string(mime_type);
  last_service_kind = service_kind;
  if (no_uploader) return nullptr;
  auto uploader = std::make_unique<FakeLogUploader>(
      &uploads, std::move(on_upload_complete));
  // Taken before ownership passes to the caller; the pointer is good only while the caller keeps
  // the uploader.
  last_uploader = uploader.get();
  return uploader;
}

base::TimeDelta TestMetricsServiceClient::StandardUploadInterval() {
  return upload_interval;
}

bool TestMetricsServiceClient::StartsFast() { return starts_fast; }
std::string TestMetricsServiceClient::UploadSigningKey() { return signing_key; }
StorageLimits TestMetricsServiceClient::GetStoreLimits() { return limits; }

}  // namespace ondrel
