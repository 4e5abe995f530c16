// The worker-thread implementation of ThreadPoolInstance.

#ifndef BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_
#define BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/memory/ref_counted.h"
#include "base/task/thread_pool/thread_pool_instance.h"

namespace base::internal {

// A ThreadPoolInstance that keeps its state in a reference-counted Core instead of in the object
// itself. Code that uses the process's pool reaches it through the base class, after
// ThreadPoolInstance::Set or CreateAndStartWithDefaultParams has installed it.
class ThreadPoolImpl : public ThreadPoolInstance {
 public:
  // |min_workers| are started at once; more are added on demand.
  ThreadPoolImpl(std::string_view name, size_t min_workers);
  // A copy would point at the same Core, which would then have two pool objects in front of it.
  ThreadPoolImpl(const ThreadPoolImpl&) = delete;
  ThreadPoolImpl& operator=(const ThreadPoolImpl&) = delete;
  ~ThreadPoolImpl() override;

  void Shutdown() override;
  void JoinForTesting() override;
  void FlushForTesting() override;
  bool PostDelayedTask(const Location& from_here, const TaskTraits& traits,
                       OnceClosure task, TimeDelta delay) override;
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits) override;
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) override;
  bool IsIdleForTesting() override;
  uint64_t FinishedTaskCountForTesting() override;
  TimeTicks NextDelayedRunTimeForTesting() override;
  void ProcessDueDelayedTasksForTesting() override;
  void SetOnIdleForTesting(RepeatingClosure on_idle) override;

  class Core;
  class PooledSequence;

 private:
  // Counted rather than owned outright, so the Core lives on while anything else still holds a
  // reference to it.
  scoped_refptr<Core> core_;
};

}  // namespace base::internal

#endif  // BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_
