// The engine of a thread that runs tasks: its queue, its pump and its
// task runner. Used through SingleThreadTaskExecutor and base::Thread.

#ifndef BASE_TASK_TASK_LOOP_H_
#define BASE_TASK_TASK_LOOP_H_

#include <memory>
#include <optional>
#include <vector>

#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/sequence_token.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_queue_impl.h"

namespace base::internal {

class TaskLoop : public MessagePump::Delegate, public RunLoop::Delegate {
 public:
  // Replaces waiting on the real clock for delayed tasks (mock time).
  class TimeSource {
   public:
    virtual ~TimeSource() = default;
    // Nothing is ready; |next_delayed| is this loop's next due time (Max if
    // none). Returns true if it made work ready (moved the clock).
    virtual bool OnIdle(TimeTicks next_delayed) = 0;
  };

  explicit TaskLoop(MessagePumpType type);
  TaskLoop(const TaskLoop&) = delete;
  TaskLoop& operator=(const TaskLoop&) = delete;
  ~TaskLoop() override;

  // Makes this loop the current thread's: default runner, sequence, run
  // loops. Must be called on the thread that runs it, before running.
  void BindToCurrentThread();

  const scoped_refptr<SingleThreadTaskRunner>& task_runner() const {
    return task_runner_;
  }
  MessagePumpType type() const { return type_; }
  MessagePump* pump() { return pump_.get(); }
  TaskQueueImpl* queue() { return queue_.get(); }
  void SetTimeSource(TimeSource* source) { time_source_ = source; }

  // The loop bound to the current thread, or null.
  static TaskLoop* GetCurrent();

  // MessagePump::Delegate:
  TimeTicks DoWork() override;
  bool DoIdleWork() override;
  bool ShouldQuit() override;

  // RunLoop::Delegate:
  void Run(RunLoop* loop) override;

  // Any thread: makes the pump look for work.
  void WakeUp();

 private:
  class Runner;

  const MessagePumpType type_;
  std::unique_ptr<MessagePump> pump_;
  std::shared_ptr<TaskQueueImpl> queue_;
  SequenceToken token_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  std::optional<ScopedSetSequenceTokenForCurrentThread> scoped_token_;
  std::optional<SingleThreadTaskRunner::CurrentDefaultHandle> default_handle_;
  std::vector<RunLoop*> run_loops_;
  TimeSource* time_source_ = nullptr;
  bool bound_ = false;
};

}  // namespace base::internal

#endif  // BASE_TASK_TASK_LOOP_H_
