// RunLoop: runs the current thread's task executor until told to stop.
//
//   base::RunLoop run_loop;
//   StartSomething(run_loop.QuitClosure());
//   run_loop.Run();  // Returns once the closure has run.
//
// Run() returns after Quit(); if Quit() came first, Run() returns at once.
// RunUntilIdle() runs the tasks that are ready (and those they post) and
// returns when none is left; it never waits for delayed tasks.
// QuitClosure() may be run on any thread. Run loops nest: a task may run
// another RunLoop, and quitting an outer loop takes effect when the inner
// one returns.

#ifndef BASE_RUN_LOOP_H_
#define BASE_RUN_LOOP_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

class RunLoop {
 public:
  enum class Type { kDefault, kNestableTasksAllowed };

  // What a thread's task executor offers to its run loops.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void Run(RunLoop* loop) = 0;
  };

  explicit RunLoop(Type type = Type::kDefault);
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  void Run(const Location& location = Location::Current());
  void RunUntilIdle();
  void Quit();
  void QuitWhenIdle();
  RepeatingClosure QuitClosure();
  RepeatingClosure QuitWhenIdleClosure();
  bool AnyQuitCalled() const { return quit_called_; }

  // For the executor: should the loop stop now / when idle.
  bool quit_called() const { return quit_called_; }
  bool quit_when_idle() const { return quit_when_idle_; }
  void OnIdle();

  static bool IsRunningOnCurrentThread();
  static bool IsNestedOnCurrentThread();
  // Installed by task executors for their thread.
  static void RegisterDelegateForCurrentThread(Delegate* delegate);
  static void UnregisterDelegateForCurrentThread(Delegate* delegate);

 private:
  Delegate* const delegate_;
  const scoped_refptr<SingleThreadTaskRunner> origin_task_runner_;
  bool running_ = false;
  bool quit_called_ = false;
  bool quit_when_idle_ = false;
  RunLoop* outer_ = nullptr;
  WeakPtrFactory<RunLoop> weak_factory_{this};
};

}  // namespace base

#endif  // BASE_RUN_LOOP_H_
