/*
 * Binds a task loop to the constructing thread and forwards the accessors to it.
 */
#include "base/task/single_thread_task_executor.h"

#include "base/task/task_loop.h"

namespace base {

SingleThreadTaskExecutor::SingleThreadTaskExecutor(MessagePumpType type)
    : loop_(std::make_unique<internal::TaskLoop>(type)) {
  loop_->BindToCurrentThread();
}

// Defined here because unique_ptr needs the complete TaskLoop, which the header only declares.
SingleThreadTaskExecutor::~SingleThreadTaskExecutor() = default;

const scoped_refptr<SingleThreadTaskRunner>&
SingleThreadTaskExecutor::task_runner() const {
  return loop_->task_runner();
}

MessagePumpType SingleThreadTaskExecutor::type() const { return loop_->type(); }

}  // namespace base
