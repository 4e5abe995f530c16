// When the metrics service closes the current log and opens the next: the
// first time once the start-up work is done, then every upload interval.

#ifndef COMPONENTS_METRICS_LOG_ROTATION_TIMER_H_
#define COMPONENTS_METRICS_LOG_ROTATION_TIMER_H_

#include "base/functional/callback.h"
#include "base/time/time.h"
#include "components/metrics/metrics_scheduler.h"

namespace ondrel {

class LogRotationTimer : public MetricsScheduler {
 public:
  // Which of the first firing and the start-up work came first.
  enum class InitSequence {
    kTimerFirst = 0,
    kStartupCompletedFirst = 1,
  };

  // |interval_source| gives the delay after each rotation.
  LogRotationTimer(base::RepeatingClosure rotation_task,
                   base::RepeatingCallback<base::TimeDelta()> interval_source,
                   bool fast_startup);
  ~LogRotationTimer() override;

  // The start-up work is done; a firing that waited for it runs now.
  void StartupTaskComplete();
  // The rotation task finished; the next one is due an interval later.
  void RotationDone();

 protected:
  void FireTask() override;
  // Records |sequence| in "KPX.InitSequence".
  virtual void RecordStartupOrder(InitSequence sequence);

 private:
  const base::RepeatingCallback<base::TimeDelta()> interval_source_;
  bool startup_done_ = false;
  bool startup_wait_ = false;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_LOG_ROTATION_TIMER_H_
