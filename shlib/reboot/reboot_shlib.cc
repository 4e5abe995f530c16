/*
 * Maps each request to a fixed text command for the watchdog daemon and passes on whether the
 * exchange worked. The support queries return true without asking the device.
 */
#include "shlib/reboot/reboot_shlib.h"

#include "shlib/reboot/watchdog_command.h"
#include "shlib/sys_info/init_shared_library_process.h"

namespace ondrel {

void RebootShlib::Initialize(const std::vector<std::string>& argv) {
  InitSharedLibraryProcess(argv);
}

void RebootShlib::Finalize() {}

bool RebootShlib::IsSupported() { return true; }

bool RebootShlib::IsRebootSourceSupported(RebootSource source) { return true; }

bool RebootShlib::IsFdrForNextRebootSupported() { return true; }

bool RebootShlib::IsOtaForNextRebootSupported() { return true; }

bool RebootShlib::IsClearOtaForNextRebootSupported() { return true; }

// The source does not change the command: every reboot sends the same text.
bool RebootShlib::RebootNow(RebootSource source) {
  return SendWatchdogCommand("reboot now");
}

bool RebootShlib::MarkFdrForNextReboot() {
  return SendWatchdogCommand("reboot set FDR");
}

// Drops the result, so a caller that needs to know uses MarkFdrForNextReboot().
void RebootShlib::SetFdrForNextReboot() { MarkFdrForNextReboot(); }

bool RebootShlib::MarkOtaForNextReboot() {
  return SendWatchdogCommand("reboot set OTA");
}

void RebootShlib::SetOtaForNextReboot() { MarkOtaForNextReboot(); }

void RebootShlib::ClearOtaForNextReboot() {
  SendWatchdogCommand("reboot clear OTA");
}

}  // namespace ondrel
