// The queue behind a task-running thread: immediate tasks in posting order
// and delayed tasks by due time, then posting order.
//
// Any thread may post; one thread (the consumer) takes. Posts land in an
// incoming list under a lock; the consumer moves them to its own lists in
// batches, so taking a task rarely locks.

#ifndef BASE_TASK_TASK_QUEUE_IMPL_H_
#define BASE_TASK_TASK_QUEUE_IMPL_H_

#include <optional>
#include <vector>

#include "base/message_loop/message_pump.h"
#include "base/synchronization/lock.h"
#include "base/task/pending_task.h"

namespace base::internal {

class TaskQueueImpl {
 public:
  TaskQueueImpl();
  TaskQueueImpl(const TaskQueueImpl&) = delete;
  TaskQueueImpl& operator=(const TaskQueueImpl&) = delete;
  ~TaskQueueImpl();

  // Any thread. Returns false, leaving |task| untouched, once closed. With
  // |wake_up|, the consumer's pump is told about the new task.
  bool Push(const Location& from_here, OnceClosure& task, TimeDelta delay,
            bool wake_up);
  // Any thread: the pump told about posts (null: none).
  void SetPump(MessagePump* pump);

  // Consumer only. The next task to run at the current time: among the
  // immediate ones and the delayed ones now due, the first posted.
  // Otherwise nullopt, with *next_run_time set to the next due time (Max if
  // none).
  std::optional<PendingTask> TakeReady(TimeTicks* next_run_time);
  // Consumer only. When the next delayed task is due (Max if none).
  TimeTicks NextDelayedRunTime();
  bool HasImmediateTask();
  size_t Size();

  // Consumer only. Refuses further posts and hands back everything still
  // queued, so the caller can destroy it outside the lock.
  std::vector<PendingTask> CloseAndTakeAll();

 private:
  static constexpr size_t kMinSweepThreshold = 1024;

  // Moves posted tasks to the consumer's lists.
  void Reload();
  void PushDelayed(PendingTask task);
  // Drops delayed tasks that can no longer run (bound to invalidated weak
  // pointers) instead of keeping them until due.
  void SweepCancelled();

  Lock lock_;
  std::vector<PendingTask> incoming_;
  std::vector<PendingTask> incoming_delayed_;
  uint64_t next_sequence_num_ = 0;
  bool closed_ = false;
  MessagePump* pump_ = nullptr;

  // The consumer's lists. work_ is consumed from work_head_ on; its buffer
  // is swapped with incoming_'s, so both keep their capacity.
  std::vector<PendingTask> work_;
  size_t work_head_ = 0;
  std::vector<PendingTask> delayed_;  // A min-heap.
  size_t sweep_threshold_ = kMinSweepThreshold;
};

}  // namespace base::internal

#endif  // BASE_TASK_TASK_QUEUE_IMPL_H_
