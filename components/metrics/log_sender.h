// Moves closed logs from a log store to the uploader one at a time, keeps
// the attempt bookkeeping that travels with each log, decides from the
// uploader's answer whether a log is done, retried or dropped, and paces
// itself with the upload scheduler.

#ifndef COMPONENTS_METRICS_LOG_SENDER_H_
#define COMPONENTS_METRICS_LOG_SENDER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "components/metrics/log_upload_timer.h"
#include "protos/metrics/log_entries.pb.h"
#include "url/url.h"

class PrefRegistry;

namespace ondrel {

class LogStore;
class LogUploader;
class MetricsServiceClient;

inline constexpr char kUserDataUsePref[] =
    "user_experience_metrics.user_call_datause";
inline constexpr char kMetricsCellularDataUsePref[] =
    "user_experience_metrics.kpx_cell_datause";

// Decides whether a log may go out over a metered link. None exists on
// the dock: CreateDataUseLimiter gives nothing.
class DataUseLimiter {
 public:
  virtual ~DataUseLimiter() = default;
  virtual bool ShouldUploadLog(size_t log_bytes) = 0;
};
std::unique_ptr<DataUseLimiter> CreateDataUseLimiter();

class LogSender {
 public:
  // Logs larger than |resend_cap| compressed bytes are dropped rather than
  // sent again after a failure.
  LogSender(MetricsServiceClient* client, size_t resend_cap);
  LogSender(const LogSender&) = delete;
  LogSender& operator=(const LogSender&) = delete;
  virtual ~LogSender();

  // The data-use dictionaries.
  static void RegisterPrefs(PrefRegistry* registry);

  // Loads the persisted logs and creates the upload scheduler.
  void Initialize();
  // Starts the upload scheduler while reporting is on.
  void Start();
  void StartReporting();
  void StopReporting();
  bool reporting_active() const { return sending_on_; }

  const metrics::ReportingInfo& reporting_info() const {
    return reporting_info_;
  }
  LogUploadTimer* upload_timer_for_testing() { return upload_timer_.get(); }

  virtual LogStore* log_store() = 0;

 protected:
  virtual url::Url GetUploadUrl() const = 0;
  virtual url::Url GetInsecureUploadUrl() const = 0;
  virtual std::string GetUploadMimeType() const = 0;
  virtual int GetServiceKind() const = 0;

  // What the sender records about its uploads.
  virtual void RecordActualUploadInterval(base::TimeDelta interval) = 0;
  virtual void RecordCellularConstraint(bool upload_canceled) = 0;
  virtual void RecordResponseOrErrorCode(int response_code, int error_code,
                                         bool was_https) = 0;
  virtual void RecordSuccessLogSize(size_t log_bytes) = 0;
  virtual void RecordSuccessMetadata() = 0;
  virtual void RecordLargeRejection(size_t log_bytes) = 0;

 private:
  // The upload scheduler's task.
  void UploadNext();
  void UploadStaged();
  void OnUploadDone(int response_code, int error_code, bool was_https);

  MetricsServiceClient* const client_;
  const size_t resend_cap_;
  bool sending_on_ = false;
  bool uploading_ = false;
  base::TimeTicks last_upload_at_;
  // Destroyed in reverse: the scheduler stops before the uploader goes.
  std::unique_ptr<LogUploader> uploader_;
  std::unique_ptr<LogUploadTimer> upload_timer_;
  std::unique_ptr<DataUseLimiter> traffic_limiter_;
  metrics::ReportingInfo reporting_info_;
  base::WeakPtrFactory<LogSender> weak_factory_{this};
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_LOG_SENDER_H_
