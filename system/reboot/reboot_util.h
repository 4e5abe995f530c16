// RebootUtil: the dock service's layer over the reboot library. It records
// the source of every reboot in a persistent property before the reboot,
// derives from that property (and the boot loader's report) why the dock
// last rebooted, and marks the next boot for a factory reset or an OTA.

#ifndef SYSTEM_REBOOT_REBOOT_UTIL_H_
#define SYSTEM_REBOOT_REBOOT_UTIL_H_

#include <string>
#include <vector>

#include "shlib/reboot/reboot_shlib.h"

namespace ondrel {

class RebootUtil {
 public:
  using RebootSource = RebootShlib::RebootSource;

  // Sources the dock service passes.
  static constexpr RebootSource kOta = static_cast<RebootSource>(4);
  static constexpr RebootSource kFactoryReset = static_cast<RebootSource>(8);
  static constexpr RebootSource kThermal = static_cast<RebootSource>(18);

  RebootUtil() = delete;

  // Sets up the reboot library with the process's command line (program
  // first). The first call in a process derives the last reboot source.
  static void Initialize(const std::vector<std::string>& argv);
  // Why the dock last rebooted: derived once per process, from what the
  // properties said before this process recorded a next source (on first
  // use when Initialize has not run).
  static RebootSource GetLastRebootSource();
  // Records |source| as the reason of the coming reboot; always true.
  static bool SetNextRebootSource(RebootSource source);
  // Records |source| and asks the watchdog daemon to reboot; true when it
  // answered.
  static bool RebootNow(RebootSource source);
  // Asks the watchdog daemon to reboot without recording the source again:
  // for a caller that recorded it once (SetNextRebootSource) and may try
  // many times. True when the daemon answered.
  static bool RebootNowAsRecorded(RebootSource source);
  static bool IsFdrForNextRebootSupported();
  // The mark's outcome shows only in the reboot library's log.
  static void SetFdrForNextReboot();
  // The same mark; true when the watchdog daemon took it.
  static bool MarkFdrForNextReboot();
  // True when the watchdog daemon's socket is there, so that a command sent
  // now can reach the daemon.
  static bool IsWatchdogSocketPresent();
  static bool IsOtaForNextRebootSupported();
  static void SetOtaForNextReboot();
  // The same mark; true when the watchdog daemon took it.
  static bool MarkOtaForNextReboot();
  // Withdraws the mark of SetOtaForNextReboot (a reboot that did not
  // happen).
  static bool IsClearOtaForNextRebootSupported();
  static void ClearOtaForNextReboot();

  // As at the start of a process: the next Initialize or
  // GetLastRebootSource derives the last reboot source again.
  static void ResetForTesting();

  // While it lives, the three Is...Supported queries answer as it says
  // instead of the reboot library (which supports every flag), so that the
  // callers' tests reach their branches for a library without a flag. One
  // at a time.
  class ScopedSupportForTesting {
   public:
    struct Support {
      bool fdr = true;
      bool ota = true;
      bool clear_ota = true;
    };
    explicit ScopedSupportForTesting(Support support);
    ScopedSupportForTesting(const ScopedSupportForTesting&) = delete;
    ScopedSupportForTesting& operator=(const ScopedSupportForTesting&) = delete;
    ~ScopedSupportForTesting();

   private:
    const Support support_;
  };
};

}  // namespace ondrel

#endif  // SYSTEM_REBOOT_REBOOT_UTIL_H_
