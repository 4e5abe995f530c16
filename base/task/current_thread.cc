/*
 * Hands out light handles to the calling thread's task loop, each holding a plain pointer obtained
 * from TaskLoop::GetCurrent(). IsSet() tells beforehand whether Get() would pass its CHECK.
 */
#include "base/task/current_thread.h"

#include "base/check.h"
#include "base/task/task_loop.h"

namespace base {

bool CurrentThread::IsSet() {
  return internal::TaskLoop::GetCurrent() != nullptr;
}

CurrentThread CurrentThread::Get() {
  internal::TaskLoop* loop = internal::TaskLoop::GetCurrent();
  CHECK(loop) << "no task executor on this thread";
  return CurrentThread(loop);
}

bool CurrentThread::IsIdleForTesting() {
  return !loop_->queue()->HasImmediateTask();
}

bool CurrentIOThread::IsSet() {
  internal::TaskLoop* loop = internal::TaskLoop::GetCurrent();
  // A loop of another type counts as not set, so a thread can pass CurrentThread::IsSet() and
  // still fail this one.
  return loop && loop->type() == MessagePumpType::IO;
}

CurrentIOThread CurrentIOThread::Get() {
  CHECK(IsSet()) << "no I/O task executor on this thread";
  return CurrentIOThread(internal::TaskLoop::GetCurrent());
}

bool CurrentIOThread::WatchFileDescriptor(
    int fd, bool persistent, int mode,
    MessagePumpForIO::FdWatchController* controller,
    MessagePumpForIO::FdWatcher* watcher) {
  // The cast is unchecked and relies on Get() having admitted only loops of type IO.
  return static_cast<MessagePumpForIO*>(loop_->pump())
      ->WatchFileDescriptor(fd, persistent, mode, controller, watcher);
}

}  // namespace base
