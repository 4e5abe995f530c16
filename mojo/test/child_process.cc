/*
 * Starts this binary again as a child that runs one function registered by name. SpawnChild passes
 * the name and the descriptor number as switches; in the child, MaybeRunChild parses them, looks
 * the function up and yields its result as the exit code, which WaitForChild picks up in the
 * parent.
 */
#include "mojo/test/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/posix/eintr_wrapper.h"

namespace mojo::test {
namespace {

constexpr char kChildSwitch[] = "--mojo-test-child=";
constexpr char kFdSwitch[] = "--mojo-test-fd=";

std::map<std::string, ChildMain>& Registry() {
  // Created on first use, because registrations run during static initialization, in no fixed
  // order across source files.
  static auto* registry = new std::map<std::string, ChildMain>;
  return *registry;
}

}  // namespace

bool RegisterChildMain(const char* name, ChildMain main) {
  Registry()[name] = main;
  return true;
}

pid_t SpawnChild(const char* name, PlatformChannelEndpoint endpoint) {
  int fd = endpoint.platform_handle().GetFD();
  // Both strings are built before fork(), as allocating memory is not async-signal-safe.
  std::string child_arg = std::string(kChildSwitch) + name;
  std::string fd_arg = std::string(kFdSwitch) + std::to_string(fd);
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  // Only async-signal-safe calls from here on.
  fcntl(fd, F_SETFD, 0);
  char* const argv[] = {const_cast<char*>("mojo_unittests"),
                        const_cast<char*>(child_arg.c_str()),
                        const_cast<char*>(fd_arg.c_str()), nullptr};
  execv("/proc/self/exe", argv);
  // Reached only if execv() fails; _exit() skips the exit handlers and stdio buffers copied from
  // the parent.
  _exit(127);
}

int WaitForChild(pid_t pid) {
  int status = 0;
  const pid_t reaped = HANDLE_EINTR(waitpid(pid, &status, 0));
  if (reaped < 0)
    return -1;  // No such child (reaped already): never a clean exit.
  // A child returning 3 gives 3; one killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MaybeRunChild(int argc, char** argv, int* exit_code) {
  std::string name;
  int fd = -1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], kChildSwitch, strlen(kChildSwitch)) == 0)
      name = argv[i] + strlen(kChildSwitch);
    if (strncmp(argv[i], kFdSwitch, strlen(kFdSwitch)) == 0)
      fd = atoi(argv[i] + strlen(kFdSwitch));
  }
  if (name.empty())
    return false;
  auto it = Registry().find(name);
  if (it == Registry().end()) {
    *exit_code = 126;
    // Still true, so that the caller exits with 126 instead of carrying on as the parent would.
    return true;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  *exit_code = it->second(PlatformChannelEndpoint(PlatformHandle(fd)));
  return true;
}

}  // namespace mojo::test
