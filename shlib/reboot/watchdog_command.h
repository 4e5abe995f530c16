// One command exchange with the watchdog daemon.

#ifndef SHLIB_REBOOT_WATCHDOG_COMMAND_H_
#define SHLIB_REBOOT_WATCHDOG_COMMAND_H_

#include <cstdint>
#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"

namespace ondrel {

inline constexpr char kWatchdogSocketPathSwitch[] = "watchdog-unix-socket-path";
inline constexpr char kWatchdogSocketTimeoutSwitch[] =
    "watchdog-unix-socket-timeout-ms";
inline constexpr char kDefaultWatchdogSocketPath[] = "/dev/socket/watchdog";
inline constexpr int64_t kDefaultWatchdogTimeoutMs = 5000;

// The watchdog daemon's socket: the switch's path, else the default. A
// command line that was never set up reads as one without the switch.
inline base::FilePath WatchdogSocketPath(const base::CommandLine& command_line) {
  const base::FilePath path =
      command_line.GetSwitchValuePath(kWatchdogSocketPathSwitch);
  return path.empty() ? base::FilePath(kDefaultWatchdogSocketPath) : path;
}

// Sends |command| (and its terminating NUL) as one packet on a new
// connection to the watchdog socket and waits for one reply packet of any
// content. True when the exchange completed; every failure is logged.
bool SendWatchdogCommand(const std::string& command);

}  // namespace ondrel

#endif  // SHLIB_REBOOT_WATCHDOG_COMMAND_H_
