/*
 * Carries tasks from posting threads to one consuming thread. Push() appends to incoming lists
 * under the lock; Reload() moves these into a work queue and a heap ordered by due time, which the
 * consumer then uses without locking. TakeReady() picks between the two by counting immediate
 * tasks, so a due delayed task keeps its posting place among them. CloseAndTakeAll() refuses
 * further posts, then hands over what is left.
 */
#include "base/task/task_queue_impl.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace base::internal {

TaskQueueImpl::TaskQueueImpl() = default;
TaskQueueImpl::~TaskQueueImpl() = default;

// Moves from the task only when accepting it. On false the caller still owns it, so it is not
// destroyed under lock_.
bool TaskQueueImpl::Push(const Location& from_here, OnceClosure& task,
                         TimeDelta delay, bool wake_up) {
  const bool delayed = delay.is_positive();
  // Read the clock outside the lock; a delay counts from the post.
  const TimeTicks run_time = delayed ? TimeTicks::Now() + delay : TimeTicks();
  AutoLock lock(lock_);
  if (closed_) return false;
  // Anything already waiting here has had its wake-up: the consumer takes
  // all of it, this post included, before it sleeps again.
  const bool first_waiting = incoming_.empty() && incoming_delayed_.empty();
  if (delayed) {
    incoming_delayed_.push_back(
        {{from_here, std::move(task), run_time, next_sequence_num_++},
         immediate_tasks_posted_});
  } else {
    incoming_.push_back(std::move(task));
    ++immediate_tasks_posted_;
  }
  if (wake_up && first_waiting && pump_) pump_->ScheduleWork();
  return true;
}

void TaskQueueImpl::SetPump(MessagePump* pump) {
  AutoLock lock(lock_);
  pump_ = pump;
}

void TaskQueueImpl::Reload() {
  std::vector<DelayedTask> delayed;
  {
    AutoLock lock(lock_);
    work_.splice_back(incoming_);
    work_.give_spare_blocks_to(incoming_);
    delayed.swap(incoming_delayed_);
  }
  for (DelayedTask& task : delayed) PushDelayed(std::move(task));
  if (delayed_.size() >= sweep_threshold_) SweepCancelled();
}

void TaskQueueImpl::PushDelayed(DelayedTask task) {
  delayed_.push_back(std::move(task));
  std::push_heap(delayed_.begin(), delayed_.end(), std::greater<>());
}

void TaskQueueImpl::SweepCancelled() {
  auto cancelled = std::partition(
      delayed_.begin(), delayed_.end(),
      [](const DelayedTask& t) { return !t.pending.task.IsCancelled(); });
  // Moved out first, so that the heap is whole again before any destructor runs.
  std::vector<DelayedTask> dropped(std::make_move_iterator(cancelled),
                                   std::make_move_iterator(delayed_.end()));
  delayed_.erase(cancelled, delayed_.end());
  std::make_heap(delayed_.begin(), delayed_.end(), std::greater<>());
  // Twice the survivors: the next full scan waits until the heap has doubled, which keeps the cost
  // per post low.
  sweep_threshold_ = std::max(kMinSweepThreshold, 2 * delayed_.size());
  // |dropped| dies here; its destructors may post, which only locks.
}

OnceClosure TaskQueueImpl::TakeReady(TimeTicks* next_run_time) {
  // Reloading can wait while work_ has tasks: whatever is still incoming was posted after them.
  if (work_.empty()) Reload();
  const bool has_work = !work_.empty();
  if (!delayed_.empty()) {
    // Post a, then delayed d, then b: d holds 1. It cannot pass a even when due, but once a is
    // taken the count is 1 and a due d runs before b.
    const DelayedTask& top = delayed_.front();
    // Posted before the first immediate task waiting?
    const bool before_work =
        !has_work || top.immediate_tasks_before <= immediate_tasks_taken_;
    if (before_work && top.pending.run_time <= TimeTicks::Now()) {
      std::pop_heap(delayed_.begin(), delayed_.end(), std::greater<>());
      OnceClosure task = std::move(delayed_.back().pending.task);
      delayed_.pop_back();
      return task;
    }
  }
  if (has_work) {
    OnceClosure task = std::move(work_.front());
    work_.pop_front();
    ++immediate_tasks_taken_;
    return task;
  }
  *next_run_time =
      delayed_.empty() ? TimeTicks::Max() : delayed_.front().pending.run_time;
  return OnceClosure();
}

TimeTicks TaskQueueImpl::NextDelayedRunTime() {
  Reload();
  return delayed_.empty() ? TimeTicks::Max()
                          : delayed_.front().pending.run_time;
}

bool TaskQueueImpl::HasImmediateTask() {
  Reload();
  return !work_.empty();
}

size_t TaskQueueImpl::Size() {
  Reload();
  return work_.size() + delayed_.size();
}

std::vector<OnceClosure> TaskQueueImpl::CloseAndTakeAll() {
  {
    // Push() tests the flag under the same lock, so each post is either in the lists before
    // Reload() or refused.
    AutoLock lock(lock_);
    closed_ = true;
  }
  Reload();
  std::vector<OnceClosure> all;
  all.reserve(delayed_.size() + work_.size());
  for (DelayedTask& task : delayed_)
    all.push_back(std::move(task.pending.task));
  delayed_.clear();
  for (; !work_.empty(); work_.pop_front())
    all.push_back(std::move(work_.front()));
  return all;
}

}  // namespace base::internal
