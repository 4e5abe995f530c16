// The queue behind a task-running thread: immediate tasks in posting order
// and delayed tasks by due time, then posting order.
//
// Any thread may post; one thread (the consumer) takes. Posts land in an
// incoming list under a lock; the consumer moves them to its own lists in
// batches, so taking a task rarely locks.

#ifndef BASE_TASK_TASK_QUEUE_IMPL_H_
#define BASE_TASK_TASK_QUEUE_IMPL_H_

#include <vector>

#include "base/containers/circular_deque.h"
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
  // Otherwise a null closure, with *next_run_time set to the next due time
  // (Max if none).
  OnceClosure TakeReady(TimeTicks* next_run_time);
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
  circular_deque<PendingTask> incoming_;
  std::vector<PendingTask> incoming_delayed_;
  uint64_t next_sequence_num_ = 0;
  bool closed_ = false;
  MessagePump* pump_ = nullptr;

  // The consumer's lists. An empty work_ takes incoming_ whole by a swap;
  // tasks leave work_ from the front, so each is destroyed while still in
  // cache rather than in one pass over a long list.
  circular_deque<PendingTask> work_;
  std::vector<PendingTask> delayed_;  // A min-heap.
  size_t sweep_threshold_ = kMinSweepThreshold;
};

}  // namespace base::internal

#endif  // BASE_TASK_TASK_QUEUE_IMPL_H_
