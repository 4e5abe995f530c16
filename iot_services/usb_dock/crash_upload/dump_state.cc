/*
 * Runs the state-dump program as a child process, blocking the caller until it exits, and picks
 * the directory reports are made in.
 */
#include "iot_services/usb_dock/crash_upload/dump_state.h"

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/process/launch.h"

namespace ondrel {

bool RunDumpState(const base::FilePath& program,
                  const std::string& path_prefix) {
  int exit_code = -1;
  if (!base::LaunchProcessAndWait(
          {program.value(), "-w", "api-request", "-z", "-o", path_prefix},
          &exit_code)) {
    PLOG(ERROR) << "Cannot run " << program;
    return false;
  }
  // A nonzero exit gives false without a log line here; RunDumpState's caller logs it.
  return exit_code == 0;
}

base::FilePath GetFeedbackReportDirectory() {
  base::FilePath temp;
  if (!base::GetTempDir(&temp)) temp = base::FilePath("/tmp");
  return temp.Append("dock-feedback-reports");
}

}  // namespace ondrel
