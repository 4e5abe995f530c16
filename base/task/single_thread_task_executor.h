// SingleThreadTaskExecutor: makes the current thread run tasks.
//
//   base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
//   base::RunLoop().Run();
//
// While it lives, SingleThreadTaskRunner::GetCurrentDefault() (and the
// sequenced one) on this thread is its task_runner(), RunLoop works here,
// and with the IO pump file descriptors can be watched. On destruction,
// tasks still queued are destroyed without running and later posts to its
// runner return false.

#ifndef BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_
#define BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_

#include <memory>

#include "base/message_loop/message_pump.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

namespace internal {
class TaskLoop;
}

class SingleThreadTaskExecutor {
 public:
  explicit SingleThreadTaskExecutor(
      MessagePumpType type = MessagePumpType::DEFAULT);
  SingleThreadTaskExecutor(const SingleThreadTaskExecutor&) = delete;
  SingleThreadTaskExecutor& operator=(const SingleThreadTaskExecutor&) = delete;
  ~SingleThreadTaskExecutor();

  const scoped_refptr<SingleThreadTaskRunner>& task_runner() const;
  MessagePumpType type() const;

 private:
  std::unique_ptr<internal::TaskLoop> loop_;
};

}  // namespace base

#endif  // BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_
