/*
 * Carries a signal out of its handler into ordinary code: the handler writes the signal's number
 * as one byte to a non-blocking pipe, and a descriptor watch reads it and runs the callback. The
 * handler finds the pipe through one process-wide atomic, which the constructor claims and the
 * destructor clears. The pipe and its watch exist before the handlers go in, so that even an
 * immediate signal has somewhere to go.
 */
#include "base/posix/termination_signal_watcher.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "base/logging.h"
#include "base/functional/bind.h"
#include "base/posix/eintr_wrapper.h"

namespace base {
namespace {

// Written by the signal handler; -1 while no watcher exists.
std::atomic<int> g_signal_write_fd{-1};

void RestoreDefault(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls: sigaction and write.
void OnTerminationSignal(int signal) {
  const int saved_errno = errno;
  RestoreDefault(SIGTERM);
  RestoreDefault(SIGINT);
  const int fd = g_signal_write_fd.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; nothing more is needed.
    [[maybe_unused]] ssize_t written = write(fd, &number, 1);
  }
  // The interrupted code may be about to read errno, which write can change.
  errno = saved_errno;
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher(Callback on_signal)
    : on_signal_(std::move(on_signal)) {
  CHECK(on_signal_);
  int fds[2];
  PCHECK(pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0);
  read_end_.reset(fds[0]);
  write_end_.reset(fds[1]);
  // Succeeds only from -1, so a second watcher stops here instead of taking over the first one's
  // pipe.
  int expected = -1;
  CHECK(g_signal_write_fd.compare_exchange_strong(expected, write_end_.get()))
      << "One TerminationSignalWatcher at a time";
  watch_ = FileDescriptorWatcher::WatchReadable(
      read_end_.get(), BindRepeating(&TerminationSignalWatcher::OnReadable,
                                     Unretained(this)));

  struct sigaction action = {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  PCHECK(sigaction(SIGTERM, &action, &previous_term_) == 0);
  PCHECK(sigaction(SIGINT, &action, &previous_int_) == 0);
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
  // Once the callback has run, on_signal_ is empty and the default actions set by the handler
  // stay.
  if (on_signal_) {
    sigaction(SIGTERM, &previous_term_, nullptr);
    sigaction(SIGINT, &previous_int_, nullptr);
  }
  g_signal_write_fd.store(-1);
}

void TerminationSignalWatcher::OnReadable() {
  unsigned char number = 0;
  if (HANDLE_EINTR(read(read_end_.get(), &number, 1)) != 1) return;
  watch_.reset();
  if (on_signal_) std::move(on_signal_).Run(number);
}

}  // namespace base
