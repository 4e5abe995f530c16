// What a crash upload tells the tablet about one dump-directory entry: the
// parameters of its CrashHeader and the files sent after it, by upload
// name.

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_PARAMETERS_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_PARAMETERS_H_

#include <cstddef>
#include <map>
#include <string>

#include "crash/linux/dump_info.h"

namespace ondrel {

class QuilloSysInfo;
class UsbDockConfig;

// The settings and device facts of a pass, read on the main sequence when
// the pass is scheduled.
struct CrashUploadSettings {
  bool opted_in = false;
  std::string client_id;
  std::string virtual_channel;
  std::string board_revision;
  std::string release_channel;
  std::string board_name;
  std::string product_name;
  std::string device_model;
  std::string manufacturer;
  std::string system_build_number;
};

CrashUploadSettings ReadCrashUploadSettings(UsbDockConfig* dock_config,
                                            QuilloSysInfo* sys_info);

// Parameter name to value.
using CrashParameters = std::map<std::string, std::string>;

// The header parameters of an entry with |params|; |comments| is the
// "comments" value. The key=value tokens of extra_info come last and
// replace what they name.
CrashParameters BuildCrashParameters(const MinidumpParams& params,
                                     const CrashUploadSettings& settings,
                                     const std::string& comments);

// The most files one entry sends, its dump and log included. An entry may
// list thousands of attachments; those beyond the room left are not sent.
inline constexpr size_t kMaxUploadFiles = 64;

// Upload name to file path, in upload order (names compared byte by
// byte): "attachment_0", "attachment_1", ... (the first attachments of the
// list, as many as kMaxUploadFiles leaves room for; a WARNING names the
// entry when some are left out), "log_file" when |log| is not empty, then
// "upload_file_minidump" or, for a kernel crash log, "upload_file_ramoops"
// when the entry names a dump.
using UploadFiles = std::map<std::string, std::string>;
UploadFiles BuildUploadFiles(const DumpInfo& entry, const std::string& log);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_PARAMETERS_H_
