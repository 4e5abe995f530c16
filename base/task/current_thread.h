// CurrentThread / CurrentIOThread: the task executor of the calling thread.
//
//   base::CurrentIOThread::Get()->WatchFileDescriptor(
//       fd, /*persistent=*/true, base::MessagePumpForIO::WATCH_READ,
//       &controller_, this);
//
// CurrentIOThread::Get() is fatal on a thread without an I/O executor.

#ifndef BASE_TASK_CURRENT_THREAD_H_
#define BASE_TASK_CURRENT_THREAD_H_

#include "base/message_loop/message_pump_libevent.h"

namespace base {

namespace internal {
class TaskLoop;
}

class CurrentThread {
 public:
  // True if the calling thread runs a task executor.
  static bool IsSet();
  static CurrentThread Get();
  CurrentThread* operator->() { return this; }
  bool IsIdleForTesting();

 protected:
  explicit CurrentThread(internal::TaskLoop* loop) : loop_(loop) {}
  internal::TaskLoop* loop_;
};

class CurrentIOThread : public CurrentThread {
 public:
  static bool IsSet();
  static CurrentIOThread Get();
  CurrentIOThread* operator->() { return this; }

  bool WatchFileDescriptor(int fd, bool persistent, int mode,
                           MessagePumpForIO::FdWatchController* controller,
                           MessagePumpForIO::FdWatcher* watcher);

 private:
  using CurrentThread::CurrentThread;
};

}  // namespace base

#endif  // BASE_TASK_CURRENT_THREAD_H_
