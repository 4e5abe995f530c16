// A one-shot timer that runs a task and then waits for the task's owner to
// say it finished (and when to run next); it never fires again while the
// task is still being worked on.

#ifndef COMPONENTS_METRICS_METRICS_SCHEDULER_H_
#define COMPONENTS_METRICS_METRICS_SCHEDULER_H_

#include "base/functional/callback.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace ondrel {

class MetricsScheduler {
 public:
  // With |fast_startup| the first run is due as soon as the scheduler
  // starts, else a minute later.
  MetricsScheduler(base::RepeatingClosure task, bool fast_startup);
  MetricsScheduler(const MetricsScheduler&) = delete;
  MetricsScheduler& operator=(const MetricsScheduler&) = delete;
  virtual ~MetricsScheduler();

  void Start();
  // A task already running stays pending: its owner still reports it
  // finished.
  void Stop();

  base::TimeDelta interval_for_testing() const { return interval_; }
  bool timer_running_for_testing() const { return timer_.IsRunning(); }

 protected:
  // The task is done; the next run is due |next_interval| after now (once
  // running).
  void TaskFinished(base::TimeDelta next_interval);
  // Runs the task unless it is still pending.
  virtual void FireTask();

 private:
  void ScheduleNextTask();

  const base::RepeatingClosure task_;
  base::OneShotTimer timer_;
  base::TimeDelta interval_;
  bool running_ = false;
  bool task_pending_ = false;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_METRICS_SCHEDULER_H_
