// A program of a dock session (dockhost, the stand-ins, the debug-command
// tool): started with its arguments and additions to the environment, its
// standard output and error appended to a log file, its standard input a
// pipe the session can write lines to. It dies with the session (parent
// death signal) and can be started again after it ended.

#ifndef TESTING_DOCK_SESSION_SESSION_PROCESS_H_
#define TESTING_DOCK_SESSION_SESSION_PROCESS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/time/time.h"

namespace ondrel::dock_session {

class SessionProcess {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is the program's path.
    std::vector<std::pair<std::string, std::string>> environment;
    base::FilePath log;
    // Without the capability to set the clock (dockhost must not change the
    // machine's time).
    bool without_clock_capability = false;
  };

  SessionProcess();
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;
  // Stops it if it runs.
  ~SessionProcess();

  // False, with |error|, when it cannot be started.
  bool Start(const Options& options, std::string* error);
  // Whether it runs; reaps it when it ended.
  bool Running();
  // Once it ended: its exit status, or 128 + the signal that ended it.
  std::optional<int> status() const { return status_; }
  pid_t pid() const { return pid_; }

  void Signal(int signal);
  // Writes |line| and a line feed to its standard input.
  bool WriteLine(const std::string& line);
  // SIGTERM, then SIGKILL after |grace|; waits for its end.
  void Stop(base::TimeDelta grace);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  base::ScopedFD stdin_;
};

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_SESSION_PROCESS_H_
