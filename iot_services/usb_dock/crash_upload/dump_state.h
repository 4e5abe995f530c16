// The device's state-dump program, which writes the compressed report of
// the dock's state that a feedback report carries, and the private
// directory the reports are made in.

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_DUMP_STATE_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_DUMP_STATE_H_

#include <string>

#include "base/files/file_path.h"

namespace ondrel {

inline constexpr char kDumpStateProgram[] = "/system/glent/dumpstate";
// Appended by the program to the path prefix it is given.
inline constexpr char kDumpStateReportSuffix[] = ".txt.gz";

// Runs |program| with "-w api-request -z -o |path_prefix|" (an argument
// vector: no shell sees the prefix) and waits for it. True when it exited
// with status 0.
bool RunDumpState(const base::FilePath& program,
                  const std::string& path_prefix);

// "dock-feedback-reports" in the temporary directory (TMPDIR, else /tmp).
base::FilePath GetFeedbackReportDirectory();

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_DUMP_STATE_H_
