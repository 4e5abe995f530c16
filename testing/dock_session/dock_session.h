// DockSession: the world around dockhost during a scripted dock session.
// It starts the programs (the watchdog daemon stand-in, the broker when it
// runs on its own, dockhost, the battery/chime/connectivity stand-ins) and
// plays the steps of the session script that are not the tablet's:
//
//   dock | undock              the hall sensor reports the tablet on the
//                              dock, or gone
//   uevent ACTION DEVPATH [NAME=VALUE...]   a kernel uevent
//   peers COMMAND...           a command to the power peers' stand-in
//   peers-stop | peers-start   the power peers go away, or come back
//   watchdog-stop | watchdog-start   the watchdog daemon goes away, or
//                              comes back
//   write-file PATH TEXT       a device file (a GPIO, a sensor) changes
//   broker-restart             the broker (on its own) goes and comes back
//   debug-command SERVICE [WORDS...]   the debug-command tool; it must
//                              succeed, its output goes to the transcript
//   expect-log PROGRAM TEXT    the program (dockhost, fake_power_peers,
//                              fake_watchdog, mojo_broker) logs TEXT; each
//                              appearance counts once, and none written
//                              before the program's last restart
//                              (peers-start, watchdog-start,
//                              broker-restart, restart) or mark-log
//   mark-log PROGRAM           later expect-log steps for the program see
//                              only what it writes from now on (a line
//                              that an earlier event wrote too)
//   expect-earcon SOUND        dockhost plays earcon SOUND to its end; the
//                              transcript gets its length
//   expect-file PATH [TEXT]    the file exists (and holds TEXT)
//   expect-same-file PATH ORIGINAL   the file exists and holds exactly
//                              what ORIGINAL holds
//   expect-whole PATH ORIGINAL the file, if it exists, holds exactly what
//                              ORIGINAL holds (checked at once: nothing
//                              cut short is left where it is looked for)
//   expect-no-file PATTERN     no file matches PATTERN (shell wildcards in
//                              its last component), or none does any more
//   expect-json PATH           the file holds one whole JSON object
//                              (checked at once)
//   crash-dump NAME BYTES      a program of the device crashed: its dump
//                              NAME.dmp of BYTES bytes is in dockhost's dump
//                              directory, listed in its lock file, and a
//                              copy is at /tablet/NAME.dmp
//   terminate                  SIGTERM to dockhost, which must end with
//                              status 0
//   kill                       SIGKILL to dockhost, as a crash or the
//                              device's watchdog ends it; waits for its end
//   restart                    the device's supervisor starts dockhost
//                              again (after kill or terminate)
//
// dockhost runs without the capability to set the clock, with its device
// paths as they are on the device (the sandbox holds the stand-ins).

#ifndef TESTING_DOCK_SESSION_DOCK_SESSION_H_
#define TESTING_DOCK_SESSION_DOCK_SESSION_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/time/time.h"
#include "testing/dock_session/log_follower.h"
#include "testing/dock_session/session_process.h"
#include "testing/dockd/fake_dockd_script.h"
#include "testing/dockd/transcript.h"

namespace ondrel::dock_session {

struct SessionOptions {
  // The build tree with the stand-ins' programs and data.
  base::FilePath build_dir;
  // dockhost, and the TEE signing library it opens; empty: the build's.
  base::FilePath dockhost;
  base::FilePath auth_library;
  // Logs and the sandbox's device directories.
  base::FilePath scratch;
  // The broker runs as a program of its own instead of inside dockhost.
  bool outside_broker = false;
};

class DockSession : public testing::FakeDockdScript::HostActions {
 public:
  using Progress = testing::FakeDockdScript::Progress;

  // |transcript| is not owned.
  DockSession(SessionOptions options, testing::Transcript* transcript);
  DockSession(const DockSession&) = delete;
  DockSession& operator=(const DockSession&) = delete;
  ~DockSession() override;

  // Starts the programs; dockd must listen already. False with |error|.
  bool Start(std::string* error);
  // Ends every program that still runs.
  void StopAll();
  // dockhost alone: started (again), or ended with SIGTERM.
  bool StartDockhost(std::string* error);
  void StopDockhost();

  base::FilePath LogPath(const std::string& program) const;
  // The running dockhost's process id, or -1.
  pid_t dockhost_pid() const { return dockhost_.pid(); }

  // testing::FakeDockdScript::HostActions:
  bool Knows(const std::vector<std::string>& words) override;
  void Start(const std::vector<std::string>& words) override;
  Progress Poll() override;

 private:
  bool StartProgram(SessionProcess* process, const std::string& name,
                    std::vector<std::string> argv, std::string* error);
  base::FilePath Program(const std::string& relative_path) const;
  std::string BrokerPath() const;

  // Immediate steps; false when they failed.
  bool WriteHallEvent(bool docked);
  bool SendUevent(const std::vector<std::string>& words);
  bool Restart(SessionProcess* process, const std::string& name,
               const std::vector<std::string>& argv);
  // Waiting steps.
  Progress PollDebugCommand();
  LogFollower* Log(const std::string& program);
  Progress PollLog(LogFollower* log, const std::string& text);
  Progress PollEarcon(int sound);
  Progress PollTermination();
  Progress PollKill();
  void Note(const std::string& line);

  const SessionOptions options_;
  testing::Transcript* const transcript_;
  SessionProcess watchdog_;
  SessionProcess broker_;
  SessionProcess dockhost_;
  SessionProcess peers_;
  SessionProcess debug_command_;
  std::vector<std::string> broker_argv_;
  std::vector<std::string> peers_argv_;
  std::vector<std::string> watchdog_argv_;
  base::ScopedFD input_device_;
  base::ScopedFD uevent_socket_;
  // The programs' logs, by program name.
  std::map<std::string, std::unique_ptr<LogFollower>> logs_;
  // Where the next search for an earcon in dockhost's log starts.
  size_t earcon_position_ = 0;
  // The step being played.
  std::optional<Progress> result_;
  base::RepeatingCallback<Progress()> poll_;
  base::TimeTicks step_started_;
  std::optional<int> earcon_session_;
};

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_DOCK_SESSION_H_
