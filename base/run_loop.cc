#include "base/run_loop.h"

#include "base/check.h"
#include "base/functional/bind.h"

namespace base {

namespace {
thread_local RunLoop::Delegate* t_delegate = nullptr;
thread_local RunLoop* t_innermost = nullptr;

// Posts |method| to the loop's own thread when called from another one;
// false when the caller is on that thread (or the loop has no runner).
bool PostedToLoopThread(const scoped_refptr<SingleThreadTaskRunner>& runner,
                        WeakPtr<RunLoop> loop, void (RunLoop::*method)()) {
  if (!runner || runner->RunsTasksInCurrentSequence()) return false;
  runner->PostTask(FROM_HERE, BindOnce(method, std::move(loop)));
  return true;
}

// Runs |method| on the loop on its own thread, whoever calls the closure.
void PostToLoop(scoped_refptr<SingleThreadTaskRunner> runner,
                WeakPtr<RunLoop> loop, void (RunLoop::*method)()) {
  if (PostedToLoopThread(runner, loop, method)) return;
  if (RunLoop* l = loop.get()) (l->*method)();
}
}  // namespace

RunLoop::RunLoop(Type type)
    : delegate_(t_delegate),
      origin_task_runner_(SingleThreadTaskRunner::HasCurrentDefault()
                              ? SingleThreadTaskRunner::GetCurrentDefault()
                              : nullptr) {
  CHECK(delegate_) << "a RunLoop needs a task executor on this thread";
}

RunLoop::~RunLoop() { CHECK(!running_); }

void RunLoop::Run(const Location& location) {
  CHECK_EQ(t_delegate, delegate_) << "RunLoop run on another thread";
  CHECK(!running_) << "RunLoop::Run called twice";
  if (quit_called_) return;
  running_ = true;
  outer_ = t_innermost;
  t_innermost = this;
  delegate_->Run(this);
  t_innermost = outer_;
  running_ = false;
  // An outer loop quit meanwhile stops once its pump regains control,
  // right after the task that ran this loop.
  outer_ = nullptr;
}

void RunLoop::RunUntilIdle() {
  quit_when_idle_ = true;
  Run();
}

// On the loop's own thread the pump checks for a quit after the current
// task, so no wake-up is needed.
void RunLoop::Quit() {
  if (PostedToLoopThread(origin_task_runner_, weak_factory_.GetWeakPtr(),
                         &RunLoop::Quit)) {
    return;
  }
  quit_called_ = true;
}

void RunLoop::QuitWhenIdle() {
  if (PostedToLoopThread(origin_task_runner_, weak_factory_.GetWeakPtr(),
                         &RunLoop::QuitWhenIdle)) {
    return;
  }
  quit_when_idle_ = true;
}

void RunLoop::OnIdle() {
  if (quit_when_idle_) quit_called_ = true;
}

RepeatingClosure RunLoop::QuitClosure() {
  CHECK(origin_task_runner_);
  return BindRepeating(&PostToLoop, origin_task_runner_,
                       weak_factory_.GetWeakPtr(), &RunLoop::Quit);
}

RepeatingClosure RunLoop::QuitWhenIdleClosure() {
  CHECK(origin_task_runner_);
  return BindRepeating(&PostToLoop, origin_task_runner_,
                       weak_factory_.GetWeakPtr(), &RunLoop::QuitWhenIdle);
}

bool RunLoop::IsRunningOnCurrentThread() { return t_innermost != nullptr; }

bool RunLoop::IsNestedOnCurrentThread() {
  return t_innermost && t_innermost->outer_;
}

void RunLoop::RegisterDelegateForCurrentThread(Delegate* delegate) {
  CHECK(!t_delegate) << "one task executor per thread";
  t_delegate = delegate;
}

void RunLoop::UnregisterDelegateForCurrentThread(Delegate* delegate) {
  CHECK_EQ(t_delegate, delegate);
  t_delegate = nullptr;
}

}  // namespace base
