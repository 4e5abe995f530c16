/*
 * Supplies what the shared LogSender needs to upload usage-metrics logs: the addresses and MIME
 * type, the store of pending logs, and the histograms that record how uploads went. The addresses
 * and store limits come from the client, which is used from the constructor on and has to outlive
 * the sender. The Record methods only report; they do not steer the upload.
 */
#include "components/metrics/metrics_log_sender.h"

#include <algorithm>

#include "base/metrics/histogram_functions.h"
#include "components/metrics/metrics_service_client.h"

namespace ondrel {
namespace {

// The usage-metrics kind of service.
constexpr int kUsageMetricsServiceKind = 0;

}  // namespace

// The base class is built first, so it reads the limits through the |client| parameter, before
// client_ is set.
MetricsLogSender::MetricsLogSender(MetricsServiceClient* client,
                                   PrefService* local_state)
    : LogSender(client, client->GetStoreLimits().max_ongoing_log_size),
      client_(client),
      log_store_(local_state, client->GetStoreLimits(),
                 client->UploadSigningKey()) {}

MetricsLogSender::~MetricsLogSender() = default;

// static
void MetricsLogSender::RegisterPrefs(PrefRegistry* registry) {
  LogSender::RegisterPrefs(registry);
  PendingLogStore::RegisterPrefs(registry);
}

url::Url MetricsLogSender::GetUploadUrl() const {
  return client_->GetServerUrl();
}

url::Url MetricsLogSender::GetInsecureUploadUrl() const {
  return client_->GetPlainServerUrl();
}

std::string MetricsLogSender::GetUploadMimeType() const {
  return kMetricsMimeType;
}

int MetricsLogSender::GetServiceKind() const {
  return kUsageMetricsServiceKind;
}

void MetricsLogSender::RecordActualUploadInterval(base::TimeDelta interval) {
  base::UmaHistogramCustomCounts("KPX.ActualLogUploadInterval",
                                 interval.InMinutes(), 1, 720, 50);
}

void MetricsLogSender::RecordCellularConstraint(bool upload_canceled) {
  base::UmaHistogramBoolean("KPX.LogUpload.Canceled.CellularConstraint",
                            upload_canceled);
}

// A negative response code means there was none, and the error code is recorded instead: (200, 0)
// records 200, (-1, -105) records -105.
void MetricsLogSender::RecordResponseOrErrorCode(int response_code,
                                                 int error_code,
                                                 bool was_https) {
  base::UmaHistogramSparse(was_https ? "KPX.LogUpload.ResponseOrErrorCode"
                                     : "KPX.LogUpload.ResponseOrErrorCode.HTTP",
                           response_code >= 0 ? response_code : error_code);
}

// Counts whole KiB, so 5000 bytes record 4. The cap of 2^30 is applied before the cast, which
// keeps a huge size within int.
void MetricsLogSender::RecordSuccessLogSize(size_t log_bytes) {
  base::UmaHistogramCustomCounts(
      "KPX.LogSize.OnSuccess",
      static_cast<int>(std::min<size_t>(log_bytes / 1024, 1u << 30)), 1, 10000,
      50);
}

void MetricsLogSender::RecordSuccessMetadata() {}

void MetricsLogSender::RecordLargeRejection(size_t log_bytes) {}

}  // namespace ondrel
