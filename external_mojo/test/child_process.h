// A program started for a multi-process test; killed when it goes away.
#ifndef EXTERNAL_MOJO_TEST_CHILD_PROCESS_H_
#define EXTERNAL_MOJO_TEST_CHILD_PROCESS_H_

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

extern char** environ;

namespace ondrel::test {

class ChildProcess {
 public:
  // What Wait() and WaitFor() report for a program that could not be
  // waited for (reaped elsewhere).
  static constexpr int kWaitFailed = -2;

  // Standard error goes to /dev/null; standard output to a pipe that
  // ReadOutput reads.
  explicit ChildProcess(const std::vector<std::string>& args) {
    int fds[2];
    CHECK_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    CHECK_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(),
                         environ),
             0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    output_fd_ = fds[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    Kill();
    close(output_fd_);
  }

  // Everything the program writes until it exits.
  std::string ReadOutput() {
    std::string output;
    char buffer[256];
    ssize_t count;
    while ((count = read(output_fd_, buffer, sizeof(buffer))) > 0)
      output.append(buffer, count);
    return output;
  }

  // The exit status, -1 when the program did not exit normally, or
  // kWaitFailed when it could not be waited for (never a clean exit).
  int Wait() { return *Reap(/*options=*/0); }

  // The exit status as Wait() gives it, or nullopt (the program killed)
  // when it is still running after |timeout|.
  std::optional<int> WaitFor(base::TimeDelta timeout) {
    const base::TimeTicks deadline = base::TimeTicks::Now() + timeout;
    std::optional<int> status;
    while (!(status = Reap(WNOHANG))) {
      if (base::TimeTicks::Now() >= deadline) {
        Kill();
        return std::nullopt;
      }
      base::PlatformThread::Sleep(base::Milliseconds(10));
    }
    return status;
  }

  // Reaps the program once it has ended; Wait and WaitFor then report it.
  bool IsRunning() { return pid_ > 0 && !Reap(WNOHANG); }

  pid_t pid() const { return pid_; }

  void Kill() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGKILL);
    Reap(/*options=*/0);
  }

 private:
  // The status as Wait() gives it, kept once the program has been reaped;
  // nullopt while it runs (with WNOHANG).
  std::optional<int> Reap(int options) {
    if (exit_status_.has_value() || pid_ <= 0)
      return exit_status_.value_or(kWaitFailed);
    int status = 0;
    const pid_t reaped = HANDLE_EINTR(waitpid(pid_, &status, options));
    if (reaped == 0)
      return std::nullopt;
    if (reaped < 0) {
      PLOG(ERROR) << "waitpid " << pid_;
      exit_status_ = kWaitFailed;
    } else {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_ = -1;
    return exit_status_;
  }

  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  int output_fd_ = -1;
};

}  // namespace ondrel::test

#endif  // EXTERNAL_MOJO_TEST_CHILD_PROCESS_H_
