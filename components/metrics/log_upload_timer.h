// When the log sender hands the next stored log to the uploader: 3 seconds
// after a success, with a doubling back-off (5 minutes to a day) after
// failures.

#ifndef COMPONENTS_METRICS_LOG_UPLOAD_TIMER_H_
#define COMPONENTS_METRICS_LOG_UPLOAD_TIMER_H_

#include "base/functional/callback.h"
#include "base/time/time.h"
#include "components/metrics/metrics_scheduler.h"

namespace ondrel {

class LogUploadTimer : public MetricsScheduler {
 public:
  LogUploadTimer(base::RepeatingClosure upload_task, bool fast_startup);
  ~LogUploadTimer() override;

  // An upload ended; an unhealthy server backs off.
  void UploadEnded(bool server_is_healthy);
  // Sending was turned off while an upload was due.
  void StopAfterCancel();
  // The data-use limit refused the log.
  void UploadCapped();

  base::TimeDelta retry_delay_for_testing() const { return retry_delay_; }

 private:
  base::TimeDelta retry_delay_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_LOG_UPLOAD_TIMER_H_
