#include "base/task/task_queue_impl.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace base::internal {

TaskQueueImpl::TaskQueueImpl() = default;
TaskQueueImpl::~TaskQueueImpl() = default;

bool TaskQueueImpl::Push(const Location& from_here, OnceClosure& task,
                         TimeDelta delay) {
  const bool delayed = delay.is_positive();
  // Read the clock outside the lock; a delay counts from the post.
  const TimeTicks run_time = delayed ? TimeTicks::Now() + delay : TimeTicks();
  AutoLock lock(lock_);
  if (closed_) return false;
  PendingTask pending{from_here, std::move(task), run_time, delayed,
                      next_sequence_num_++};
  if (!delayed) {
    immediate_.push_back(std::move(pending));
  } else {
    delayed_.push_back(std::move(pending));
    std::push_heap(delayed_.begin(), delayed_.end(), std::greater<>());
  }
  return true;
}

std::optional<PendingTask> TaskQueueImpl::TakeReady(TimeTicks* next_run_time) {
  AutoLock lock(lock_);
  bool delayed_ready = false;
  if (!delayed_.empty()) {
    const PendingTask& top = delayed_.front();
    delayed_ready = top.run_time <= TimeTicks::Now();
    if (delayed_ready && !immediate_.empty() &&
        immediate_.front().sequence_num < top.sequence_num) {
      delayed_ready = false;
    }
  }
  if (delayed_ready) {
    std::pop_heap(delayed_.begin(), delayed_.end(), std::greater<>());
    PendingTask task = std::move(delayed_.back());
    delayed_.pop_back();
    return task;
  }
  if (!immediate_.empty()) {
    PendingTask task = std::move(immediate_.front());
    immediate_.pop_front();
    return task;
  }
  *next_run_time =
      delayed_.empty() ? TimeTicks::Max() : delayed_.front().run_time;
  return std::nullopt;
}

TimeTicks TaskQueueImpl::NextDelayedRunTime() const {
  AutoLock lock(lock_);
  return delayed_.empty() ? TimeTicks::Max() : delayed_.front().run_time;
}

bool TaskQueueImpl::HasImmediateTask() const {
  AutoLock lock(lock_);
  return !immediate_.empty();
}

size_t TaskQueueImpl::Size() const {
  AutoLock lock(lock_);
  return immediate_.size() + delayed_.size();
}

std::vector<PendingTask> TaskQueueImpl::CloseAndTakeAll() {
  {
    AutoLock lock(lock_);
    closed_ = true;
  }
  return TakeAll();
}

std::vector<PendingTask> TaskQueueImpl::TakeAll() {
  AutoLock lock(lock_);
  std::vector<PendingTask> all = std::move(delayed_);
  delayed_.clear();
  for (PendingTask& t : immediate_) all.push_back(std::move(t));
  immediate_.clear();
  return all;
}

}  // namespace base::internal
