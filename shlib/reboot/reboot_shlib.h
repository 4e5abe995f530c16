// The reboot library: reboots the device now, or marks the next boot for a
// factory data reset or an over-the-air update, by sending one text command
// per request to the device's watchdog daemon. It reboots nothing itself.

#ifndef SHLIB_REBOOT_REBOOT_SHLIB_H_
#define SHLIB_REBOOT_REBOOT_SHLIB_H_

#include <string>
#include <vector>

#ifndef QUILLO_SHLIB_EXPORT
#define QUILLO_SHLIB_EXPORT __attribute__((visibility("default")))
#endif

namespace ondrel {

class QUILLO_SHLIB_EXPORT RebootShlib {
 public:
  // Why a reboot happens; chosen by callers, not interpreted here.
  enum RebootSource : int {};

  RebootShlib() = delete;

  // Sets up the process command line (from |argv|, program name first) and
  // logging unless the host has. Must run before any command is sent: the
  // commands read their switches from that command line.
  static void Initialize(const std::vector<std::string>& argv);
  static void Finalize();

  static bool IsSupported();
  static bool IsRebootSourceSupported(RebootSource source);
  static bool IsFdrForNextRebootSupported();
  static bool IsOtaForNextRebootSupported();
  static bool IsClearOtaForNextRebootSupported();

  // True when the watchdog daemon answered; that does not mean that the
  // device has rebooted or that a flag was set.
  static bool RebootNow(RebootSource source);
  // Sends what SetFdrForNextReboot sends; true when the watchdog daemon
  // took the mark (answered). A caller that must not reboot without the
  // mark asks this one.
  static bool MarkFdrForNextReboot();
  // Sends what SetOtaForNextReboot sends; true when the watchdog daemon
  // took the mark.
  static bool MarkOtaForNextReboot();
  // These only log how the exchange went.
  static void SetFdrForNextReboot();
  static void SetOtaForNextReboot();
  static void ClearOtaForNextReboot();
};

}  // namespace ondrel

#endif  // SHLIB_REBOOT_REBOOT_SHLIB_H_
