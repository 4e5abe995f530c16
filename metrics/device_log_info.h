// The dock's identity as its device log carries it: what the device is
// (from the system-information library), its factory hardware facts, why
// it last rebooted and what software it runs. The device metrics provider
// puts it into every log that needs it; the recorder puts it into each
// immediate event's log.

#ifndef METRICS_DEVICE_LOG_INFO_H_
#define METRICS_DEVICE_LOG_INFO_H_

#include <string>

#include "base/files/file_path.h"
#include "base/time/time.h"
#include "protos/quillo_logs.pb.h"

namespace ondrel {

class QuilloSysInfo;
class SystemProperties;

using HardwareInfo =
    ::metrics::QuilloLogsProto::QuilloDeviceInfo::HardwareInfo;

// The factory hardware file: "factory/hw.txt" in the directory two levels
// above the home directory (where the preference file lives), or
// "/factory/hw.txt" when the home directory is unknown. Tests move it by
// overriding the home directory's path key.
base::FilePath GetHardwareInfoFilePath();

// The color and hardware name properties, then the facts of the file at
// |path| (lines of key=value); an unreadable file or a malformed line is
// logged and skipped.
HardwareInfo ReadHardwareInfo(SystemProperties* properties,
                              const base::FilePath& path);

// Sets the facts of a hardware file's |contents| in |info|; |path| names
// the file in the log lines about malformed lines.
void ParseHardwareFacts(const std::string& contents, const std::string& path,
                        HardwareInfo* info);

// Fills the device info of |logs| (what the device is, |hardware|) and the
// reboot source and build number of its mutable info.
void FillDeviceInfo(QuilloSysInfo* sys_info, const HardwareInfo& hardware,
                    ::metrics::QuilloLogsProto* logs);

// Whether |now| lies in the 20 minutes around midnight US Pacific time,
// when the device info is sent again each day.
bool IsInDailyRefreshWindow(base::Time now);

}  // namespace ondrel

#endif  // METRICS_DEVICE_LOG_INFO_H_
