// FileDescriptorWatcher: calls a closure while a descriptor is readable or
// writable.
//
//   controller_ = base::FileDescriptorWatcher::WatchReadable(
//       fd, base::BindRepeating(&Foo::OnReadable, base::Unretained(this)));
//
// The closure runs on the sequence that asked, again and again while the
// descriptor stays ready (level-triggered), until the controller is
// destroyed; it may destroy its own controller or another one. Read and
// write watches on one descriptor are independent.
//
// On a thread with an I/O executor the watch is made there directly. On
// other sequences (thread-pool sequences) the watch runs on the I/O thread
// given to the FileDescriptorWatcher alive on this thread, or else on a
// process-wide I/O thread, and each readiness is posted back; the next
// readiness is looked for once the closure has run.

#ifndef BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_
#define BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_

#include <memory>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_pump_libevent.h"
#include "base/sequence_checker.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

class FileDescriptorWatcher {
 public:
  // Destroying it stops the watch; no callback runs afterwards.
  class Controller {
   public:
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    ~Controller();

   private:
    friend class FileDescriptorWatcher;
    class DirectWatch;
    class RemoteWatch;

    Controller(MessagePumpForIO::Mode mode, int fd,
               const RepeatingClosure& callback);
    void RunCallback();

    RepeatingClosure callback_;
    std::unique_ptr<DirectWatch> direct_;
    scoped_refptr<SingleThreadTaskRunner> io_runner_;
    RemoteWatch* remote_ = nullptr;  // Owned on the I/O thread.
    SEQUENCE_CHECKER(sequence_checker_);
    WeakPtrFactory<Controller> weak_factory_{this};
  };

  // Makes |io_thread_task_runner| (an I/O thread) the one that watches for
  // this thread's sequences while alive.
  explicit FileDescriptorWatcher(
      scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner);
  FileDescriptorWatcher(const FileDescriptorWatcher&) = delete;
  FileDescriptorWatcher& operator=(const FileDescriptorWatcher&) = delete;
  ~FileDescriptorWatcher();

  // Returns null if the descriptor cannot be watched.
  static std::unique_ptr<Controller> WatchReadable(
      int fd, const RepeatingClosure& callback);
  static std::unique_ptr<Controller> WatchWritable(
      int fd, const RepeatingClosure& callback);

 private:
  static std::unique_ptr<Controller> Watch(MessagePumpForIO::Mode mode, int fd,
                                           const RepeatingClosure& callback);

  scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner_;
  FileDescriptorWatcher* previous_;
};

}  // namespace base

#endif  // BASE_FILES_FILE_DESCRIPTOR_WATCHER_POSIX_H_
