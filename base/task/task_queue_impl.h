// The queue behind a task-running thread: immediate tasks in posting order
// and delayed tasks by due time, then posting order.
//
// Any thread may post; one thread (the consumer) takes. Posts land in an
// incoming list under a lock; the consumer moves them to its own lists in
// batches (a constant-time splice), so taking a task rarely locks. The
// consumer's pump is woken only when a post finds the incoming lists empty:
// while they hold anything, a wake-up is already on its way.

#ifndef BASE_TASK_TASK_QUEUE_IMPL_H_
#define BASE_TASK_TASK_QUEUE_IMPL_H_

#include <cstdint>
#include <vector>

#include "base/containers/block_queue.h"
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
  // |wake_up|, the consumer's pump is told about the new task (unless it has
  // been told already and not yet taken the posts).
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
  std::vector<OnceClosure> CloseAndTakeAll();

 private:
  static constexpr size_t kMinSweepThreshold = 1024;

  // Immediate tasks keep only their closure: nothing reads where they were
  // posted from, and a small record halves the memory a long queue touches.
  // Their posting order is their place in the queue.
  struct DelayedTask {
    PendingTask pending;
    // How many immediate tasks were posted before this one: it runs before
    // the immediate task of that index, and after those before it.
    uint64_t immediate_tasks_before = 0;
    bool operator>(const DelayedTask& o) const { return pending > o.pending; }
  };

  // Moves posted tasks to the consumer's lists.
  void Reload();
  void PushDelayed(DelayedTask task);
  // Drops delayed tasks that can no longer run (bound to invalidated weak
  // pointers) instead of keeping them until due.
  void SweepCancelled();

  Lock lock_;
  BlockQueue<OnceClosure> incoming_;
  std::vector<DelayedTask> incoming_delayed_;
  uint64_t immediate_tasks_posted_ = 0;
  uint64_t next_sequence_num_ = 0;  // Among delayed tasks.
  bool closed_ = false;
  MessagePump* pump_ = nullptr;

  // The consumer's lists. Tasks leave work_ from the front, so each is
  // destroyed while still in cache; its emptied blocks go back to incoming_
  // at the next reload.
  BlockQueue<OnceClosure> work_;
  uint64_t immediate_tasks_taken_ = 0;
  std::vector<DelayedTask> delayed_;  // A min-heap.
  size_t sweep_threshold_ = kMinSweepThreshold;
};

}  // namespace base::internal

#endif  // BASE_TASK_TASK_QUEUE_IMPL_H_
