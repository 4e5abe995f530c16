// The log sender of the metrics service: its own pending log store, the
// client's server URLs, and the upload histograms.

#ifndef COMPONENTS_METRICS_METRICS_LOG_SENDER_H_
#define COMPONENTS_METRICS_METRICS_LOG_SENDER_H_

#include <string>

#include "components/metrics/log_sender.h"
#include "components/metrics/pending_log_store.h"

class PrefRegistry;
class PrefService;

namespace ondrel {

class MetricsServiceClient;

class MetricsLogSender : public LogSender {
 public:
  MetricsLogSender(MetricsServiceClient* client, PrefService* local_state);
  ~MetricsLogSender() override;

  // The data-use dictionaries, then the log store's lists.
  static void RegisterPrefs(PrefRegistry* registry);

  PendingLogStore* log_store() override { return &log_store_; }

 protected:
  url::Url GetUploadUrl() const override;
  url::Url GetInsecureUploadUrl() const override;
  std::string GetUploadMimeType() const override;
  int GetServiceKind() const override;
  void RecordActualUploadInterval(base::TimeDelta interval) override;
  void RecordCellularConstraint(bool upload_canceled) override;
  void RecordResponseOrErrorCode(int response_code, int error_code,
                                 bool was_https) override;
  void RecordSuccessLogSize(size_t log_bytes) override;
  void RecordSuccessMetadata() override;
  void RecordLargeRejection(size_t log_bytes) override;

 private:
  MetricsServiceClient* const client_;
  PendingLogStore log_store_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_METRICS_LOG_SENDER_H_
