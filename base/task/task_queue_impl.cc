#include "base/task/task_queue_impl.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace base::internal {

TaskQueueImpl::TaskQueueImpl() = default;
TaskQueueImpl::~TaskQueueImpl() = default;

bool TaskQueueImpl::Push(const Location& from_here, OnceClosure& task,
                         TimeDelta delay, bool wake_up) {
  const bool delayed = delay.is_positive();
  // Read the clock outside the lock; a delay counts from the post.
  const TimeTicks run_time = delayed ? TimeTicks::Now() + delay : TimeTicks();
  AutoLock lock(lock_);
  if (closed_) return false;
  PendingTask pending{from_here, std::move(task), run_time,
                      next_sequence_num_++};
  if (delayed)
    incoming_delayed_.push_back(std::move(pending));
  else
    incoming_.push_back(std::move(pending));
  if (wake_up && pump_) pump_->ScheduleWork();
  return true;
}

void TaskQueueImpl::SetPump(MessagePump* pump) {
  AutoLock lock(lock_);
  pump_ = pump;
}

void TaskQueueImpl::Reload() {
  std::vector<PendingTask> delayed;
  {
    AutoLock lock(lock_);
    if (work_.empty()) {
      work_.swap(incoming_);
    } else {
      for (; !incoming_.empty(); incoming_.pop_front())
        work_.push_back(std::move(incoming_.front()));
    }
    delayed.swap(incoming_delayed_);
  }
  for (PendingTask& task : delayed) PushDelayed(std::move(task));
  if (delayed_.size() >= sweep_threshold_) SweepCancelled();
}

void TaskQueueImpl::PushDelayed(PendingTask task) {
  delayed_.push_back(std::move(task));
  std::push_heap(delayed_.begin(), delayed_.end(), std::greater<>());
}

void TaskQueueImpl::SweepCancelled() {
  auto cancelled = std::partition(
      delayed_.begin(), delayed_.end(),
      [](const PendingTask& t) { return !t.task.IsCancelled(); });
  std::vector<PendingTask> dropped(std::make_move_iterator(cancelled),
                                   std::make_move_iterator(delayed_.end()));
  delayed_.erase(cancelled, delayed_.end());
  std::make_heap(delayed_.begin(), delayed_.end(), std::greater<>());
  sweep_threshold_ = std::max(kMinSweepThreshold, 2 * delayed_.size());
  // |dropped| dies here; its destructors may post, which only locks.
}

OnceClosure TaskQueueImpl::TakeReady(TimeTicks* next_run_time) {
  if (work_.empty()) Reload();
  const bool has_work = !work_.empty();
  if (!delayed_.empty()) {
    const PendingTask& top = delayed_.front();
    const bool before_work =
        !has_work || top.sequence_num < work_.front().sequence_num;
    if (before_work && top.run_time <= TimeTicks::Now()) {
      std::pop_heap(delayed_.begin(), delayed_.end(), std::greater<>());
      OnceClosure task = std::move(delayed_.back().task);
      delayed_.pop_back();
      return task;
    }
  }
  if (has_work) {
    OnceClosure task = std::move(work_.front().task);
    work_.pop_front();
    return task;
  }
  *next_run_time =
      delayed_.empty() ? TimeTicks::Max() : delayed_.front().run_time;
  return OnceClosure();
}

TimeTicks TaskQueueImpl::NextDelayedRunTime() {
  Reload();
  return delayed_.empty() ? TimeTicks::Max() : delayed_.front().run_time;
}

bool TaskQueueImpl::HasImmediateTask() {
  Reload();
  return !work_.empty();
}

size_t TaskQueueImpl::Size() {
  Reload();
  return work_.size() + delayed_.size();
}

std::vector<PendingTask> TaskQueueImpl::CloseAndTakeAll() {
  {
    AutoLock lock(lock_);
    closed_ = true;
  }
  Reload();
  std::vector<PendingTask> all = std::move(delayed_);
  delayed_.clear();
  for (; !work_.empty(); work_.pop_front())
    all.push_back(std::move(work_.front()));
  return all;
}

}  // namespace base::internal
