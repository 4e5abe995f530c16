/*
 * Runs a closure on its owner's sequence while a descriptor is ready, by one of two paths. On a
 * thread with an I/O pump, a DirectWatch stays registered and calls the closure straight from the
 * pump. Elsewhere a RemoteWatch goes round a loop: Arm on the I/O thread, one notification,
 * RunCallback posted to the owner, and Arm posted again. The owner creates the RemoteWatch, but
 * after that only tasks on the I/O thread use and delete it, so their posting order is what keeps
 * its raw pointer valid.
 */
#include "base/files/file_descriptor_watcher_posix.h"

#include <thread>
#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/no_destructor.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/current_thread.h"
#include "base/task/task_loop.h"
#include "base/threading/platform_thread.h"

namespace base {

namespace {

// Innermost FileDescriptorWatcher alive on this thread; previous_ links to the outer ones.
thread_local FileDescriptorWatcher* t_watcher = nullptr;

// The I/O thread that serves sequences without one of their own. Not a
// base::Thread, so that tests redirecting those to their main thread leave
// it alone; it runs for the rest of the process.
scoped_refptr<SingleThreadTaskRunner> SharedIOThreadRunner() {
  // The static's initialisation runs once even with several first callers, and they wait until the
  // thread has its task runner.
  static NoDestructor<scoped_refptr<SingleThreadTaskRunner>> runner([] {
    WaitableEvent ready;
    scoped_refptr<SingleThreadTaskRunner> result;
    std::thread([&ready, &result] {
      internal::TaskLoop loop(MessagePumpType::IO);
      loop.BindToCurrentThread();
      PlatformThread::SetName("FdWatcher");
      result = loop.task_runner();
      RunLoop run_loop;
      // ready and result are locals of the waiting caller, captured by reference. result has to be
      // set before the signal, and neither may be used by this thread after it, since the caller
      // may have returned.
      ready.Signal();
      run_loop.Run();
    }).detach();
    ready.Wait();
    return result;
  }());
  return *runner;
}

}  // namespace

// A watch on this very thread's I/O pump.
class FileDescriptorWatcher::Controller::DirectWatch
    : public MessagePumpForIO::FdWatcher {
 public:
  // The raw owner pointer holds because the Controller owns this object through direct_.
  explicit DirectWatch(Controller* owner)
      : owner_(owner), controller_(FROM_HERE) {}
  bool Start(int fd, MessagePumpForIO::Mode mode) {
    // The true asks for a persistent watch, which needs no re-arming after each callback.
    return CurrentIOThread::Get()->WatchFileDescriptor(fd, true, mode,
                                                       &controller_, this);
  }
  // The closure may destroy the controller and this watch with it, so nothing may follow the call.
  void OnFileCanReadWithoutBlocking(int) override { owner_->RunCallback(); }
  void OnFileCanWriteWithoutBlocking(int) override { owner_->RunCallback(); }

 private:
  Controller* const owner_;
  MessagePumpForIO::FdWatchController controller_;
};

// A watch made on an I/O thread for another sequence. Lives and dies on the
// I/O thread; each readiness pauses the watch and posts to the owner, which
// re-arms it after its callback.
class FileDescriptorWatcher::Controller::RemoteWatch
    : public MessagePumpForIO::FdWatcher {
 public:
  RemoteWatch(int fd, MessagePumpForIO::Mode mode,
              scoped_refptr<SequencedTaskRunner> owner_runner,
              WeakPtr<Controller> owner)
      : fd_(fd),
        mode_(mode),
        owner_runner_(std::move(owner_runner)),
        owner_(std::move(owner)),
        controller_(FROM_HERE) {}

  void Arm() {
    // The false asks for a single notification, so a slow owner does not pile up posted callbacks.
    // A failure here is only logged: the owner already has its controller and gets no callback.
    if (!CurrentIOThread::Get()->WatchFileDescriptor(fd_, false, mode_,
                                                     &controller_, this)) {
      LOG(ERROR) << "cannot watch file descriptor " << fd_;
    }
  }
  void OnFileCanReadWithoutBlocking(int) override { Notify(); }
  void OnFileCanWriteWithoutBlocking(int) override { Notify(); }

 private:
  // If the controller is gone when the task runs, the weak pointer turns it into a no-op.
  void Notify() {
    owner_runner_->PostTask(FROM_HERE,
                            BindOnce(&Controller::RunCallback, owner_));
  }

  const int fd_;
  const MessagePumpForIO::Mode mode_;
  const scoped_refptr<SequencedTaskRunner> owner_runner_;
  const WeakPtr<Controller> owner_;  // Only carried back to the owner.
  MessagePumpForIO::FdWatchController controller_;
};

FileDescriptorWatcher::Controller::Controller(MessagePumpForIO::Mode mode,
                                              int fd,
                                              const RepeatingClosure& callback)
    : callback_(callback) {
  CHECK(callback_) << "watching without a callback";
  if (CurrentIOThread::IsSet()) {
    direct_ = std::make_unique<DirectWatch>(this);
    if (!direct_->Start(fd, mode)) direct_.reset();
    return;
  }
  io_runner_ =
      t_watcher ? t_watcher->io_thread_task_runner_ : SharedIOThreadRunner();
  // The owner's runner and weak pointer are taken here, on the owner's sequence, where RunCallback
  // later has to run.
  remote_ = new RemoteWatch(fd, mode, SequencedTaskRunner::GetCurrentDefault(),
                            weak_factory_.GetWeakPtr());
  // Unretained holds because the destructor posts the deletion to this same runner, hence behind
  // this task.
  io_runner_->PostTask(FROM_HERE,
                       BindOnce(&RemoteWatch::Arm, Unretained(remote_)));
}

// A RemoteWatch must leave the pump on the I/O thread, so it is handed over for deletion there.
// Callbacks already posted to the owner are cancelled by the invalidated weak pointers.
FileDescriptorWatcher::Controller::~Controller() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  weak_factory_.InvalidateWeakPtrs();
  if (remote_) {
    std::unique_ptr<RemoteWatch> remote(remote_);
    io_runner_->DeleteSoon(FROM_HERE, std::move(remote));
  }
}

void FileDescriptorWatcher::Controller::RunCallback() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Taken before the closure runs, because afterwards this object may not exist. The test of self
  // must also come first below, before remote_ is read.
  WeakPtr<Controller> self = weak_factory_.GetWeakPtr();
  callback_.Run();  // May destroy this controller.
  if (self && remote_) {
    io_runner_->PostTask(FROM_HERE,
                         BindOnce(&RemoteWatch::Arm, Unretained(remote_)));
  }
}

FileDescriptorWatcher::FileDescriptorWatcher(
    scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner)
    : io_thread_task_runner_(std::move(io_thread_task_runner)),
      previous_(t_watcher) {
  t_watcher = this;
}

FileDescriptorWatcher::~FileDescriptorWatcher() {
  // Watchers on one thread must be destroyed in reverse order of creation, and on that thread, or
  // previous_ would restore the wrong one.
  CHECK_EQ(t_watcher, this);
  t_watcher = previous_;
}

std::unique_ptr<FileDescriptorWatcher::Controller> FileDescriptorWatcher::Watch(
    MessagePumpForIO::Mode mode, int fd, const RepeatingClosure& callback) {
  std::unique_ptr<Controller> controller(new Controller(mode, fd, callback));
  // Only a direct watch can have failed by now; a remote one is armed later, so its controller is
  // returned in any case.
  if (CurrentIOThread::IsSet() && !controller->direct_) return nullptr;
  return controller;
}

std::unique_ptr<FileDescriptorWatcher::Controller>
FileDescriptorWatcher::WatchReadable(int fd, const RepeatingClosure& callback) {
  return Watch(MessagePumpForIO::WATCH_READ, fd, callback);
}

std::unique_ptr<FileDescriptorWatcher::Controller>
FileDescriptorWatcher::WatchWritable(int fd, const RepeatingClosure& callback) {
  return Watch(MessagePumpForIO::WATCH_WRITE, fd, callback);
}

}  // namespace base
