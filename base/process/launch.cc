/*
 * Starts a program with posix_spawn and blocks until it ends, turning its wait status into one
 * exit code.
 */
#include "base/process/launch.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "base/posix/eintr_wrapper.h"

extern char** environ;

namespace base {

bool LaunchProcessAndWait(const std::vector<std::string>& argv,
                          int* exit_code) {
  *exit_code = -1;
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's strings, which outlive the spawn; the list must end in a null
  // pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  // The child starts with default signal handling, whatever the caller
  // ignores (SIGPIPE in the daemon).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  // A blocked signal would otherwise stay blocked in the new program, since the mask survives
  // exec.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0], &actions, &attributes,
                                args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno; it is copied only after the cleanup
  // calls, which then cannot overwrite it.
  if (error != 0) {
    errno = error;
    return false;
  }
  int status = 0;
  // The program did start, so a failed wait still returns true, with *exit_code left at -1.
  if (HANDLE_EINTR(waitpid(pid, &status, 0)) != pid) return true;
  if (WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
  return true;
}

}  // namespace base
