// TerminationSignalWatcher: turns SIGTERM and SIGINT into a task, so that a
// daemon can end its run loop and take itself down in order. While the
// watcher exists, the first of these signals runs the callback (with the
// signal number) on the sequence that made the watcher; that sequence must
// watch file descriptors (an I/O task executor). The signal handler also
// puts both signals back to their default action, so a second signal ends
// the process at once, whatever the teardown is doing.
//
// One watcher per process at a time. The destructor restores the signals'
// earlier dispositions if no signal came.

#ifndef BASE_POSIX_TERMINATION_SIGNAL_WATCHER_H_
#define BASE_POSIX_TERMINATION_SIGNAL_WATCHER_H_

#include <signal.h>

#include <memory>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"

namespace base {

class TerminationSignalWatcher {
 public:
  using Callback = OnceCallback<void(int signal)>;

  explicit TerminationSignalWatcher(Callback on_signal);
  TerminationSignalWatcher(const TerminationSignalWatcher&) = delete;
  TerminationSignalWatcher& operator=(const TerminationSignalWatcher&) =
      delete;
  ~TerminationSignalWatcher();

 private:
  void OnReadable();

  Callback on_signal_;
  ScopedFD read_end_;
  ScopedFD write_end_;
  struct sigaction previous_term_ = {};
  struct sigaction previous_int_ = {};
  std::unique_ptr<FileDescriptorWatcher::Controller> watch_;
};

}  // namespace base

#endif  // BASE_POSIX_TERMINATION_SIGNAL_WATCHER_H_
