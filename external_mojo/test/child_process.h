// A program started for a multi-process test; killed when it goes away.
#ifndef EXTERNAL_MOJO_TEST_CHILD_PROCESS_H_
#define EXTERNAL_MOJO_TEST_CHILD_PROCESS_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

extern char** environ;

namespace ondrel::test {

class ChildProcess {
 public:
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

  // The exit status, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    CHECK_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The exit status as Wait() gives it, or nullopt (the program killed)
  // when it is still running after |timeout|.
  std::optional<int> WaitFor(base::TimeDelta timeout) {
    const base::TimeTicks deadline = base::TimeTicks::Now() + timeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (base::TimeTicks::Now() >= deadline) {
        Kill();
        return std::nullopt;
      }
      base::PlatformThread::Sleep(base::Milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool IsRunning() const {
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
  }

  void Kill() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
};

}  // namespace ondrel::test

#endif  // EXTERNAL_MOJO_TEST_CHILD_PROCESS_H_
