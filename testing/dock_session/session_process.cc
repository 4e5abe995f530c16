/*
 * Runs one program as a child, with a pipe as its input and a log file for its output. Running is
 * where its end is noticed: it reaps the child, records the status and closes the pipe, and Start,
 * Stop and the destructor rely on it. A program that cannot be executed still makes Start return
 * true; it shows later as status 127.
 */
#include "testing/dock_session/session_process.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "base/posix/eintr_wrapper.h"
#include "base/threading/platform_thread.h"

extern char** environ;

namespace ondrel::dock_session {
namespace {

// "NAME=value" for the inherited environment with |additions| in place.
std::vector<std::string> Environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  // Keyed by name, so an addition replaces the inherited value and no name appears twice.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos)
      variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : additions) variables[name] = value;
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables)
    environment.push_back(name + "=" + value);
  return environment;
}

// The pointers lead into |texts|, which must stay alive and unchanged until execve; the null ends
// the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

SessionProcess::SessionProcess() = default;

SessionProcess::~SessionProcess() {
  if (Running()) Stop(base::Seconds(2));
}

bool SessionProcess::Start(const Options& options, std::string* error) {
  if (Running()) {
    *error = options.argv[0] + " runs already";
    return false;
  }
  status_.reset();
  base::ScopedFD log(HANDLE_EINTR(
      open(options.log.value().c_str(),
           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)));
  int input[2];
  if (!log.is_valid() || pipe2(input, O_CLOEXEC) != 0) {
    *error = "cannot open " + options.log.value() + ": " + strerror(errno);
    return false;
  }
  base::ScopedFD read_end(input[0]);
  stdin_.reset(input[1]);
  // Everything the child needs is made before fork: between fork and exec
  // only async-signal-safe calls are made.
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> environment = Environment(options.environment);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> environment_pointers = Pointers(environment);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + strerror(errno);
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, no signal would come; a changed parent id
    // shows that.
    if (getppid() != parent) _exit(127);
    // Dropped before execve, so that the program cannot gain the capability there even as root.
    if (options.without_clock_capability &&
        prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0) {
      _exit(126);
    }
    // dup2 clears close-on-exec on the copies. The originals close at execve, the pipe's write end
    // among them, so the program sees end of input once the parent closes its own.
    dup2(read_end.get(), STDIN_FILENO);
    dup2(log.get(), STDOUT_FILENO);
    dup2(log.get(), STDERR_FILENO);
    execve(argv_pointers[0], argv_pointers.data(), environment_pointers.data());
    static constexpr char kCannotRun[] = "session: cannot run the program\n";
    [[maybe_unused]] ssize_t written =
        write(STDERR_FILENO, kCannotRun, sizeof(kCannotRun) - 1);
    _exit(127);
  }
  pid_ = pid;
  return true;
}

bool SessionProcess::Running() {
  if (pid_ < 0) return false;
  int wait_status = 0;
  const pid_t result = HANDLE_EINTR(waitpid(pid_, &wait_status, WNOHANG));
  if (result == 0) return true;
  if (result == pid_) {
    // As a shell reports it: exit code 3 gives 3, death by SIGKILL (9) gives 137.
    status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                     : 128 + WTERMSIG(wait_status);
  }
  pid_ = -1;
  stdin_.reset();
  return false;
}

void SessionProcess::Signal(int signal) {
  // Without the check, a pid_ of -1 would make kill signal every process it may.
  if (pid_ >= 0) kill(pid_, signal);
}

bool SessionProcess::WriteLine(const std::string& line) {
  if (!stdin_.is_valid()) return false;
  const std::string text = line + "\n";
  return HANDLE_EINTR(write(stdin_.get(), text.data(), text.size())) ==
         static_cast<ssize_t>(text.size());
}

void SessionProcess::Stop(base::TimeDelta grace) {
  Signal(SIGTERM);
  const base::TimeTicks deadline = base::TimeTicks::Now() + grace;
  bool killed = false;
  // Ends only once the child is reaped. SIGKILL is sent once, after |grace|.
  while (Running()) {
    if (!killed && base::TimeTicks::Now() >= deadline) {
      Signal(SIGKILL);
      killed = true;
    }
    base::PlatformThread::Sleep(base::Milliseconds(10));
  }
}

}  // namespace ondrel::dock_session
