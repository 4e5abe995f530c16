#include "base/task/task_loop.h"

#include <utility>

#include "base/check.h"

namespace base::internal {

namespace {
thread_local TaskLoop* t_current_loop = nullptr;
}  // namespace

// Posts into the loop's queue. Outlives the loop: once the loop is gone the
// queue is closed and posts return false.
class TaskLoop::Runner : public SingleThreadTaskRunner {
 public:
  Runner(std::shared_ptr<TaskQueueImpl> queue, SequenceToken token)
      : queue_(std::move(queue)), token_(token) {}

  bool PostDelayedTask(const Location& from_here, OnceClosure task,
                       TimeDelta delay) override {
    CHECK(task) << "posting a null task from " << from_here.ToString();
    // The loop's own thread looks at the queue after every task, so only
    // other threads need to wake it.
    return queue_->Push(from_here, task, delay,
                        /*wake_up=*/!RunsTasksInCurrentSequence());
  }

  bool RunsTasksInCurrentSequence() const override {
    return SequenceToken::GetForCurrentThread() == token_;
  }

 private:
  ~Runner() override = default;

  const std::shared_ptr<TaskQueueImpl> queue_;
  const SequenceToken token_;
};

TaskLoop::TaskLoop(MessagePumpType type)
    : type_(type),
      pump_(MessagePump::Create(type)),
      queue_(std::make_shared<TaskQueueImpl>()),
      token_(SequenceToken::Create()) {
  queue_->SetPump(pump_.get());
  task_runner_ = MakeRefCounted<Runner>(queue_, token_);
}

TaskLoop::~TaskLoop() {
  queue_->SetPump(nullptr);
  // Tasks still queued are destroyed without running, here, on the loop's
  // thread; tasks they own may post, which now fails.
  for (;;) {
    std::vector<OnceClosure> left = queue_->CloseAndTakeAll();
    if (left.empty()) break;
  }
  if (bound_) {
    RunLoop::UnregisterDelegateForCurrentThread(this);
    default_handle_.reset();
    scoped_token_.reset();
    t_current_loop = nullptr;
  }
}

void TaskLoop::BindToCurrentThread() {
  CHECK(!bound_);
  CHECK(!t_current_loop) << "one task executor per thread";
  bound_ = true;
  t_current_loop = this;
  scoped_token_.emplace(token_);
  default_handle_.emplace(task_runner_);
  RunLoop::RegisterDelegateForCurrentThread(this);
}

TaskLoop* TaskLoop::GetCurrent() { return t_current_loop; }

TimeTicks TaskLoop::DoWork() {
  // A few tasks per call keep the pump's own overhead small; the I/O pump
  // still polls descriptors between batches.
  constexpr int kMaxTasksPerBatch = 16;
  TimeTicks next;
  for (int i = 0; i < kMaxTasksPerBatch; ++i) {
    OnceClosure task = queue_->TakeReady(&next);
    if (!task) return time_source_ ? TimeTicks::Max() : next;
    std::move(task).Run();
    if (ShouldQuit()) break;
  }
  return TimeTicks();
}

bool TaskLoop::DoIdleWork() {
  if (run_loops_.empty()) return false;
  RunLoop* loop = run_loops_.back();
  loop->OnIdle();
  if (loop->quit_called()) return false;
  if (time_source_) return time_source_->OnIdle(queue_->NextDelayedRunTime());
  return false;
}

bool TaskLoop::ShouldQuit() {
  return !run_loops_.empty() && run_loops_.back()->quit_called();
}

void TaskLoop::Run(RunLoop* loop) {
  run_loops_.push_back(loop);
  pump_->Run(this);
  run_loops_.pop_back();
}

void TaskLoop::WakeUp() { pump_->ScheduleWork(); }

}  // namespace base::internal
