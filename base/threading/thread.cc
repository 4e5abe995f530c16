/*
 * Runs a task loop on an OS thread and hands its runner to other threads. The new thread publishes
 * its runner, quit closure and id under |lock_|, and the starter waits for that; Stop() posts the
 * quit closure behind the queued tasks and joins. Under a test override there is no OS thread: the
 * given runner is stored at start and dropped at stop.
 */
#include "base/threading/thread.h"

#include <utility>

#include "base/check.h"
#include "base/no_destructor.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/task_loop.h"

namespace base {

namespace {

Lock& OverrideLock() {
  static NoDestructor<Lock> lock;
  return *lock;
}

scoped_refptr<SingleThreadTaskRunner>& OverrideRunner() {
  static NoDestructor<scoped_refptr<SingleThreadTaskRunner>> runner;
  return *runner;
}

}  // namespace

Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() { Stop(); }

bool Thread::Start() { return StartWithOptions(Options()); }

bool Thread::StartWithOptions(Options options) {
  {
    AutoLock lock(lock_);
    if (started_) return false;
    // Claimed before any other work, so of two racing callers one gets false.
    started_ = true;
  }
  scoped_refptr<SingleThreadTaskRunner> override_runner;
  {
    AutoLock lock(OverrideLock());
    override_runner = OverrideRunner();
  }
  if (override_runner) {
    AutoLock lock(lock_);
    overridden_ = true;
    task_runner_ = std::move(override_runner);
    return true;
  }

  WaitableEvent runner_ready;
  // |options| is copied because the thread outlives this call; |runner_ready| can be a reference
  // since this frame waits for the signal.
  thread_ = std::thread([this, options, &runner_ready] {
    internal::TaskLoop loop(options.message_pump_type);
    loop.BindToCurrentThread();
    PlatformThread::SetName(name_);
    if (options.thread_type != ThreadType::kDefault)
      PlatformThread::SetCurrentThreadType(options.thread_type);
    RunLoop run_loop;
    {
      AutoLock lock(lock_);
      task_runner_ = loop.task_runner();
      quit_closure_ = run_loop.QuitClosure();
      id_ = PlatformThread::CurrentId();
    }
    runner_ready.Signal();
    run_loop.Run();
    // Tasks still queued die with |loop|, on this thread.
  });
  runner_ready.Wait();
  return true;
}

bool Thread::StartAndWaitForTesting() {
  return Start() && WaitUntilThreadStarted();
}

bool Thread::WaitUntilThreadStarted() const { return IsRunning(); }

void Thread::Stop() {
  scoped_refptr<SingleThreadTaskRunner> runner;
  RepeatingClosure quit;
  {
    AutoLock lock(lock_);
    // Makes the destructor's call do nothing after an explicit Stop().
    if (!started_) return;
    runner = task_runner_;
    quit = quit_closure_;
    // The runner belongs to the test, so it is neither quit nor joined.
    if (overridden_) {
      task_runner_ = nullptr;
      started_ = false;
      overridden_ = false;
      return;
    }
  }
  CHECK(!runner->RunsTasksInCurrentSequence())
      << "Thread::Stop called on its own thread";
  // Runs after every task posted so far.
  runner->PostTask(FROM_HERE, quit);
  // |lock_| must not be held here: a task still running may call task_runner() or IsRunning(), and
  // the join would then deadlock.
  thread_.join();
  AutoLock lock(lock_);
  task_runner_ = nullptr;
  quit_closure_.Reset();
  started_ = false;
}

bool Thread::IsRunning() const {
  AutoLock lock(lock_);
  return started_;
}

scoped_refptr<SingleThreadTaskRunner> Thread::task_runner() const {
  AutoLock lock(lock_);
  return task_runner_;
}

// Stop() doesn't reset the id, so it may name a thread that has ended.
PlatformThreadId Thread::GetThreadId() const {
  AutoLock lock(lock_);
  return id_;
}

// Threads already started keep their runner; a null |runner| turns the override off.
void Thread::SetTaskRunnerOverrideForTesting(
    scoped_refptr<SingleThreadTaskRunner> runner) {
  AutoLock lock(OverrideLock());
  OverrideRunner() = std::move(runner);
}

}  // namespace base
