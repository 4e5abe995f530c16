/*
 * Runs a task, waits to be told that it finished, then arms the timer again with the interval it
 * was given. Start and Stop switch the timer, while a pending flag keeps runs from overlapping.
 */
#include "components/metrics/metrics_scheduler.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"

namespace ondrel {
namespace {

constexpr base::TimeDelta kInitialInterval = base::TimeDelta::FromSeconds(60);

}  // namespace

MetricsScheduler::MetricsScheduler(base::RepeatingClosure task,
                                   bool fast_startup)
    : task_(std::move(task)),
      interval_(fast_startup ? base::TimeDelta() : kInitialInterval) {}

MetricsScheduler::~MetricsScheduler() = default;

void MetricsScheduler::Start() {
  running_ = true;
  ScheduleNextTask();
}

void MetricsScheduler::Stop() {
  running_ = false;
  if (timer_.IsRunning()) timer_.Stop();
}

void MetricsScheduler::TaskFinished(base::TimeDelta next_interval) {
  task_pending_ = false;
  interval_ = next_interval;
  if (running_) ScheduleNextTask();
}

void MetricsScheduler::FireTask() {
  if (task_pending_) return;
  // Set before the run, because the task may call TaskFinished at once; setting it afterwards
  // would leave it stuck at true.
  task_pending_ = true;
  task_.Run();
}

void MetricsScheduler::ScheduleNextTask() {
  // A Start while the task is pending arms nothing; TaskFinished does so later.
  if (timer_.IsRunning() || task_pending_) return;
  // The timer belongs to this scheduler, so it cannot outlive it.
  timer_.Start(
      FROM_HERE, interval_,
      base::BindOnce(&MetricsScheduler::FireTask, base::Unretained(this)));
}

}  // namespace ondrel
