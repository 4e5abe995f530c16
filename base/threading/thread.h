// Thread: a named OS thread running a task executor.
//
//   base::Thread thread("storage");
//   thread.StartWithOptions({base::MessagePumpType::IO, 0});
//   thread.task_runner()->PostTask(FROM_HERE, ...);
//
// Stop() (also run by the destructor) lets the tasks posted before it run,
// then ends the thread and joins it; delayed tasks not yet due and tasks
// posted after Stop() are destroyed without running, and posting to the
// stopped runner returns false. Stop() is called from the thread that
// started it, never from the thread itself.
//
// Tests may redirect every Thread to their main thread (see
// base/test/task_environment.h): Start() then creates no OS thread and
// task_runner() is the test's main runner.

#ifndef BASE_THREADING_THREAD_H_
#define BASE_THREADING_THREAD_H_

#include <memory>
#include <string>
#include <thread>

#include "base/message_loop/message_pump.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"

namespace base {

class Thread {
 public:
  struct Options {
    Options() = default;
    Options(MessagePumpType type, size_t size)
        : message_pump_type(type), stack_size(size) {}
    MessagePumpType message_pump_type = MessagePumpType::DEFAULT;
    size_t stack_size = 0;  // Unused: the platform default is kept.
    ThreadType thread_type = ThreadType::kDefault;
  };

  explicit Thread(const std::string& name);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual ~Thread();

  // Returns once the thread's runner accepts tasks. False if already
  // started.
  bool Start();
  bool StartWithOptions(Options options);
  bool StartAndWaitForTesting();
  // True once started: Start() itself returns only when the thread's
  // runner accepts tasks, so there is nothing left to wait for.
  bool WaitUntilThreadStarted() const;
  void Stop();
  bool IsRunning() const;

  // Null before Start() and after Stop().
  scoped_refptr<SingleThreadTaskRunner> task_runner() const;
  const std::string& thread_name() const { return name_; }
  PlatformThreadId GetThreadId() const;

  // Test hook: while set, threads started later run on |runner|'s thread.
  static void SetTaskRunnerOverrideForTesting(
      scoped_refptr<SingleThreadTaskRunner> runner);

 private:
  const std::string name_;
  std::thread thread_;
  mutable Lock lock_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  RepeatingClosure quit_closure_;
  PlatformThreadId id_ = 0;
  bool started_ = false;
  bool overridden_ = false;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_H_
