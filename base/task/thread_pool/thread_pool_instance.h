// ThreadPoolInstance: the process's pool of worker threads, behind the
// static ThreadPool API (base/task/thread_pool.h).
//
// The pool grows a worker whenever a sequence becomes ready and no worker
// is idle, so a sequence blocked for minutes never holds up another one.
// Ready sequences are served by priority, then in order; each runs one task
// per turn. Delayed tasks join their sequence when due.

#ifndef BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_
#define BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/task_traits.h"

namespace base {

class ThreadPoolInstance {
 public:
  virtual ~ThreadPoolInstance() = default;

  // Creates the process's pool, named |name| (workers are called
  // "<name>Worker"), and starts it.
  static void CreateAndStartWithDefaultParams(std::string_view name);
  // Null until created.
  static ThreadPoolInstance* Get();
  // Replaces the process's pool (tests); the old one is joined.
  static void Set(std::unique_ptr<ThreadPoolInstance> pool);

  // Stops accepting tasks other than BLOCK_SHUTDOWN ones, drops queued
  // CONTINUE/SKIP tasks and returns once every BLOCK_SHUTDOWN task has run
  // and every running SKIP_ON_SHUTDOWN task has finished.
  virtual void Shutdown() = 0;
  // Waits for running tasks, ends every worker; queued tasks are destroyed.
  virtual void JoinForTesting() = 0;
  // Returns once no immediate task is queued or running.
  virtual void FlushForTesting() = 0;

  virtual bool PostDelayedTask(const Location& from_here,
                               const TaskTraits& traits, OnceClosure task,
                               TimeDelta delay) = 0;
  virtual scoped_refptr<TaskRunner> CreateTaskRunner(
      const TaskTraits& traits) = 0;
  virtual scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) = 0;

  // For the mock-time test environment.
  virtual bool IsIdleForTesting() = 0;
  // Tasks finished so far: a change shows work was done between two looks.
  virtual uint64_t FinishedTaskCountForTesting() = 0;
  virtual TimeTicks NextDelayedRunTimeForTesting() = 0;
  // Moves delayed tasks due by now (the mock clock) to their sequences.
  virtual void ProcessDueDelayedTasksForTesting() = 0;
  // Run (on a worker) each time the pool becomes idle.
  virtual void SetOnIdleForTesting(RepeatingClosure on_idle) = 0;
};

}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_
