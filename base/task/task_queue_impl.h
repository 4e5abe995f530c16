// The queue behind one sequence: immediate tasks in posting order and
// delayed tasks by due time, then posting order. Thread-safe.

#ifndef BASE_TASK_TASK_QUEUE_IMPL_H_
#define BASE_TASK_TASK_QUEUE_IMPL_H_

#include <deque>
#include <optional>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/task/pending_task.h"

namespace base::internal {

class TaskQueueImpl {
 public:
  TaskQueueImpl();
  TaskQueueImpl(const TaskQueueImpl&) = delete;
  TaskQueueImpl& operator=(const TaskQueueImpl&) = delete;
  ~TaskQueueImpl();

  // Returns false, leaving |task| untouched, once the queue is closed.
  bool Push(const Location& from_here, OnceClosure& task, TimeDelta delay);

  // The next task to run at the current time: among the immediate ones and
  // the delayed ones now due, the first posted. Otherwise nullopt, with
  // *next_run_time set to the next due time (Max if none).
  std::optional<PendingTask> TakeReady(TimeTicks* next_run_time);
  // When the next delayed task is due (Max if none).
  TimeTicks NextDelayedRunTime() const;
  bool HasImmediateTask() const;
  size_t Size() const;

  // Refuses further posts and hands back everything still queued, so the
  // caller can destroy it outside the lock.
  std::vector<PendingTask> CloseAndTakeAll();
  // Hands back everything queued without closing.
  std::vector<PendingTask> TakeAll();

 private:
  mutable Lock lock_;
  std::deque<PendingTask> immediate_;
  std::vector<PendingTask> delayed_;  // A min-heap.
  uint64_t next_sequence_num_ = 0;
  bool closed_ = false;
};

}  // namespace base::internal

#endif  // BASE_TASK_TASK_QUEUE_IMPL_H_
