/*
 * Turns the outcome of an upload into the delay before the next one and passes it to the scheduler
 * through TaskFinished(); the back-off grows with consecutive failures and a healthy answer resets
 * it.
 */
#include "components/metrics/log_upload_timer.h"

#include <utility>

namespace ondrel {
namespace {

constexpr base::TimeDelta kBetweenLogsDelay = base::TimeDelta::FromSeconds(3);
constexpr base::TimeDelta kFirstRetryDelay = base::TimeDelta::FromSeconds(300);
constexpr base::TimeDelta kMaxRetryDelay = base::TimeDelta::FromDays(1);
constexpr base::TimeDelta kCappedDelay = base::TimeDelta::FromSeconds(300);
constexpr double kBackoffMultiplier = 2.0;

}  // namespace

LogUploadTimer::LogUploadTimer(base::RepeatingClosure upload_task,
                               bool fast_startup)
    : MetricsScheduler(std::move(upload_task), fast_startup),
      retry_delay_(kFirstRetryDelay) {}

LogUploadTimer::~LogUploadTimer() = default;

void LogUploadTimer::UploadEnded(bool server_is_healthy) {
  if (server_is_healthy) {
    retry_delay_ = kFirstRetryDelay;
    TaskFinished(kBetweenLogsDelay);
    return;
  }
  // Uses the current delay, then doubles it for the next failure: 300, 600, 1200 and on to 76800
  // seconds, after which 153600 is cut to one day, 86400.
  TaskFinished(retry_delay_);
  retry_delay_ = base::TimeDelta::FromSecondsD(retry_delay_.InSecondsF() *
                                               kBackoffMultiplier);
  if (retry_delay_ > kMaxRetryDelay || retry_delay_.is_negative()) {
    retry_delay_ = kMaxRetryDelay;
  }
}

void LogUploadTimer::StopAfterCancel() {
  Stop();
  TaskFinished(kBetweenLogsDelay);
}

// Leaves retry_delay_ alone, as a refusal says nothing about the server.
void LogUploadTimer::UploadCapped() { TaskFinished(kCappedDelay); }

}  // namespace ondrel
