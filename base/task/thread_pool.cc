/*
 * Forwards static calls to the process's pool instance. The shorter overloads fill in default
 * traits or a zero delay and pass on to the fullest one, which has the instance post the task or
 * create a runner. No state is kept here, and a call made while there is no instance is fatal.
 */
#include "base/task/thread_pool.h"

#include "base/check.h"

namespace base {

namespace {
// Looks the instance up afresh on each call; the check lets callers use the result without testing
// for null.
ThreadPoolInstance* Pool() {
  ThreadPoolInstance* pool = ThreadPoolInstance::Get();
  CHECK(pool) << "no thread pool: call "
                 "ThreadPoolInstance::CreateAndStartWithDefaultParams()";
  return pool;
}
}  // namespace

bool ThreadPool::PostTask(const Location& from_here, OnceClosure task) {
  return PostDelayedTask(from_here, TaskTraits(), std::move(task), TimeDelta());
}

bool ThreadPool::PostTask(const Location& from_here, const TaskTraits& traits,
                          OnceClosure task) {
  return PostDelayedTask(from_here, traits, std::move(task), TimeDelta());
}

bool ThreadPool::PostDelayedTask(const Location& from_here, OnceClosure task,
                                 TimeDelta delay) {
  return PostDelayedTask(from_here, TaskTraits(), std::move(task), delay);
}

bool ThreadPool::PostDelayedTask(const Location& from_here,
                                 const TaskTraits& traits, OnceClosure task,
                                 TimeDelta delay) {
  return Pool()->PostDelayedTask(from_here, traits, std::move(task), delay);
}

bool ThreadPool::PostTaskAndReply(const Location& from_here, OnceClosure task,
                                  OnceClosure reply) {
  return PostTaskAndReply(from_here, TaskTraits(), std::move(task),
                          std::move(reply));
}

bool ThreadPool::PostTaskAndReply(const Location& from_here,
                                  const TaskTraits& traits, OnceClosure task,
                                  OnceClosure reply) {
  // The runner is only needed for the post itself. The reply goes to the caller's current
  // sequence, so this is fatal on a thread with no default runner.
  return CreateTaskRunner(traits)->PostTaskAndReply(from_here, std::move(task),
                                                    std::move(reply));
}

scoped_refptr<TaskRunner> ThreadPool::CreateTaskRunner(
    const TaskTraits& traits) {
  return Pool()->CreateTaskRunner(traits);
}

scoped_refptr<SequencedTaskRunner> ThreadPool::CreateSequencedTaskRunner(
    const TaskTraits& traits) {
  return Pool()->CreateSequencedTaskRunner(traits);
}

}  // namespace base
