#include "base/timer/timer.h"

#include <utility>

#include "base/check.h"

namespace base {
namespace internal {

TimerBase::TimerBase() {
  // Bound to the sequence of the first Start().
  DETACH_FROM_SEQUENCE(sequence_checker_);
}

TimerBase::~TimerBase() {
  // The weak factory cancels any posted wake-up.
}

void TimerBase::SetTaskRunner(scoped_refptr<SequencedTaskRunner> task_runner) {
  CHECK(!is_running_) << "SetTaskRunner on a running timer";
  task_runner_ = std::move(task_runner);
}

void TimerBase::Stop() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  is_running_ = false;
  // A posted wake-up stays; it finds the timer stopped and does nothing,
  // or is reused by the next start.
}

void TimerBase::ScheduleFromNow(const Location& posted_from) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  posted_from_ = posted_from;
  is_running_ = true;
  desired_run_time_ = TimeTicks::Now() + delay_;
  // A reference: restarting a timer takes no reference on the runner.
  const scoped_refptr<SequencedTaskRunner>& runner =
      task_runner_ ? task_runner_ : SequencedTaskRunner::GetCurrentDefault();
  const bool reusable = !scheduled_run_time_.is_null() &&
                        scheduled_run_time_ <= desired_run_time_ &&
                        posted_runner_ == runner;
  if (reusable) return;
  AbandonScheduledTask();
  posted_runner_ = runner;
  PostWakeUp(delay_);
}

void TimerBase::AbandonScheduledTask() {
  if (scheduled_run_time_.is_null()) return;
  weak_factory_.InvalidateWeakPtrs();
  scheduled_run_time_ = TimeTicks();
}

void TimerBase::PostWakeUp(TimeDelta delay) {
  scheduled_run_time_ = TimeTicks::Now() + delay;
  posted_runner_->PostDelayedTask(
      posted_from_,
      BindOnce(&TimerBase::OnScheduledTaskInvoked, weak_factory_.GetWeakPtr()),
      delay);
}

void TimerBase::OnScheduledTaskInvoked() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  scheduled_run_time_ = TimeTicks();
  if (!is_running_) return;
  const TimeTicks now = TimeTicks::Now();
  if (desired_run_time_ > now) {
    // Restarted since this wake-up was posted: wait for the rest.
    PostWakeUp(desired_run_time_ - now);
    return;
  }
  RunUserTask();  // May destroy the timer.
}

}  // namespace internal

OneShotTimer::OneShotTimer() = default;
OneShotTimer::~OneShotTimer() = default;

void OneShotTimer::Start(const Location& posted_from, TimeDelta delay,
                         OnceClosure task) {
  CHECK(task) << "timer started without a task";
  user_task_ = std::move(task);
  delay_ = delay;
  ScheduleFromNow(posted_from);
}

void OneShotTimer::Stop() {
  TimerBase::Stop();
  user_task_.Reset();
}

void OneShotTimer::FireNow() {
  CHECK(IsRunning()) << "FireNow on a stopped timer";
  AbandonScheduledTask();
  RunUserTask();
}

void OneShotTimer::RunUserTask() {
  is_running_ = false;
  OnceClosure task = std::move(user_task_);
  std::move(task).Run();
}

namespace internal {

RetainingTimerBase::RetainingTimerBase() = default;
RetainingTimerBase::~RetainingTimerBase() = default;

void RetainingTimerBase::Start(const Location& posted_from, TimeDelta delay,
                               RepeatingClosure task) {
  CHECK(task) << "timer started without a task";
  user_task_ = std::move(task);
  delay_ = delay;
  ScheduleFromNow(posted_from);
}

void RetainingTimerBase::Reset() {
  CHECK(user_task_) << "Reset on a timer that never had a task";
  ScheduleFromNow(posted_from_);
}

}  // namespace internal

RetainingOneShotTimer::RetainingOneShotTimer() = default;
RetainingOneShotTimer::~RetainingOneShotTimer() = default;

void RetainingOneShotTimer::RunUserTask() {
  is_running_ = false;
  RepeatingClosure task = user_task_;  // Survives the timer's destruction.
  task.Run();
}

RepeatingTimer::RepeatingTimer() = default;
RepeatingTimer::~RepeatingTimer() = default;

void RepeatingTimer::RunUserTask() {
  // Re-arm first, so the task may stop or restart the timer.
  ScheduleFromNow(posted_from_);
  RepeatingClosure task = user_task_;
  task.Run();
}

}  // namespace base
