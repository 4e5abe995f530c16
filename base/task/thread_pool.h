// ThreadPool: posting to the process's worker threads.
//
//   base::ThreadPool::PostTask(FROM_HERE, {base::MayBlock()}, task);
//   auto runner = base::ThreadPool::CreateSequencedTaskRunner(
//       {base::MayBlock(), base::TaskPriority::BEST_EFFORT});
//
// ThreadPoolInstance::CreateAndStartWithDefaultParams() must have run (or a
// test environment must exist); otherwise these calls are fatal. Tasks
// posted directly may run in parallel; tasks of one sequenced runner never
// overlap and run in order.

#ifndef BASE_TASK_THREAD_POOL_H_
#define BASE_TASK_THREAD_POOL_H_

#include <utility>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/thread_pool_instance.h"

namespace base {

class ThreadPool {
 public:
  ThreadPool() = delete;

  static bool PostTask(const Location& from_here, OnceClosure task);
  static bool PostTask(const Location& from_here, const TaskTraits& traits,
                       OnceClosure task);
  static bool PostDelayedTask(const Location& from_here, OnceClosure task,
                              TimeDelta delay);
  static bool PostDelayedTask(const Location& from_here,
                              const TaskTraits& traits, OnceClosure task,
                              TimeDelta delay);
  static bool PostTaskAndReply(const Location& from_here, OnceClosure task,
                               OnceClosure reply);
  static bool PostTaskAndReply(const Location& from_here,
                               const TaskTraits& traits, OnceClosure task,
                               OnceClosure reply);

  template <typename TaskReturnType, typename ReplyArgType>
  static bool PostTaskAndReplyWithResult(
      const Location& from_here, OnceCallback<TaskReturnType()> task,
      OnceCallback<void(ReplyArgType)> reply) {
    return PostTaskAndReplyWithResult(from_here, TaskTraits(), std::move(task),
                                      std::move(reply));
  }
  template <typename TaskReturnType, typename ReplyArgType>
  static bool PostTaskAndReplyWithResult(
      const Location& from_here, const TaskTraits& traits,
      OnceCallback<TaskReturnType()> task,
      OnceCallback<void(ReplyArgType)> reply) {
    return CreateTaskRunner(traits)->PostTaskAndReplyWithResult(
        from_here, std::move(task), std::move(reply));
  }

  static scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits);
  static scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits);
};

}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_H_
