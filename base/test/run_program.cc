/*
 * Forks and executes a program, then reads its two output pipes until both close and collects its
 * exit status.
 */
#include "base/test/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace base::test {

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const RunProgramOptions& options) {
  ProgramResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (argv.empty() || pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // The copies made by dup2 lack close-on-exec, so they survive execv while the original pipe
    // ends close.
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (const auto& [name, value] : options.environment)
      setenv(name.c_str(), value.c_str(), 1);
    if (!options.working_directory.empty() &&
        chdir(options.working_directory.c_str()) != 0) {
      _exit(127);
    }
    // Comes after chdir, so a relative program path is resolved in the new directory.
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent held a write end, read would never report end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const std::string& stop_text = options.stop_when_output_holds;
  int open_count = 2;
  // Serving both pipes together keeps the program from blocking on a full one.
  while (open_count > 0 && poll(fds, 2, -1) >= 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        // Searching all output so far finds text split across reads. The pid check matters after a
        // failed fork, as kill(-1) would signal every process it may.
        if (!stop_text.empty() && !result.stopped && pid > 0 &&
            sinks[i]->find(stop_text) != std::string::npos) {
          kill(pid, SIGKILL);
          result.stopped = true;
        }
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  // A killed program did not exit normally, so its status stays -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace base::test
