/*
 * Turns one dump-directory entry, plus settings read beforehand, into the two maps an upload is
 * made of: header parameters and files. ReadCrashUploadSettings gathers the device facts into a
 * plain struct, and the two builders then work from their arguments alone and handle paths without
 * opening anything. Both results are ordered maps, so a later write to a key replaces the earlier
 * one and iteration follows the keys, not the order of insertion.
 */
#include "iot_services/usb_dock/crash_upload/crash_parameters.h"

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "crash/linux/crash_build_info.h"
#include "iot_services/usb_dock/responders/usb_dock_config.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {
namespace {

constexpr char kProduct[] = "Yarnet";

// Leaves the key out altogether when the value is empty. The fixed table below differs: its keys
// stay present even with an empty value, as "ctime" does.
void SetWhenNotEmpty(CrashParameters& parameters, const char* key,
                     const std::string& value) {
  if (!value.empty()) parameters[key] = value;
}

}  // namespace

CrashUploadSettings ReadCrashUploadSettings(UsbDockConfig* dock_config,
                                            QuilloSysInfo* sys_info) {
  CrashUploadSettings settings;
  settings.opted_in = dock_config->IsOptedIn();
  settings.client_id = dock_config->GetClientId();
  settings.virtual_channel = dock_config->GetVirtualChannel();
  settings.board_revision = sys_info->GetBoardRevision();
  settings.release_channel = sys_info->GetSystemReleaseChannel();
  settings.board_name = sys_info->GetBoardName();
  settings.product_name = sys_info->GetProductName();
  settings.device_model = sys_info->GetDeviceModel();
  settings.manufacturer = sys_info->GetManufacturer();
  settings.system_build_number = sys_info->GetSystemBuildNumber();
  return settings;
}

CrashParameters BuildCrashParameters(const MinidumpParams& params,
                                     const CrashUploadSettings& settings,
                                     const std::string& comments) {
  CrashParameters parameters = {
      {"prod", kProduct},
      {"ver", GetVersionForCrash()},
      {"guid", settings.client_id},
      {"ptime", base::NumberToString(params.uptime)},
      {"ctime", ""},
      {"email", ""},
      {"comments", comments},
      {"ro.revision", settings.board_revision},
      {"ro.product.release.track", settings.release_channel},
      {"ro.hardware", settings.board_name},
      {"ro.product.name", settings.product_name},
      {"device", settings.product_name},
      {"ro.product.model", settings.device_model},
      {"ro.product.manufacturer", settings.manufacturer},
      {"ro.system.version", settings.system_build_number},
      {"ro.build.type", GetBuildTypeForCrash()},
      {"release.virtual-channel", settings.virtual_channel.empty()
                                      ? settings.release_channel
                                      : settings.virtual_channel},
  };
  SetWhenNotEmpty(parameters, "previous_app", params.prev_app_name);
  SetWhenNotEmpty(parameters, "current_app", params.cur_app_name);
  SetWhenNotEmpty(parameters, "last_app", params.last_app_name);
  SetWhenNotEmpty(parameters, "reason", params.reason);
  SetWhenNotEmpty(parameters, "exec_name", params.exec_name);
  SetWhenNotEmpty(parameters, "ploven_session_id", params.ploven_session_id);

  for (const std::string& token :
       base::SplitString(params.extra_info, " ", base::TRIM_WHITESPACE,
                         base::SPLIT_WANT_NONEMPTY)) {
    // Empty pieces are dropped before the count, so "k==v" gives "k" and "v" and is accepted. "k="
    // has one piece and "k=v=w" three, so both are ignored; a value therefore cannot contain '='.
    const std::vector<std::string> parts = base::SplitString(
        token, "=", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
    if (parts.size() == 2) parameters[parts[0]] = parts[1];
  }
  return parameters;
}

UploadFiles BuildUploadFiles(const DumpInfo& entry, const std::string& log) {
  UploadFiles files;
  // The dump and the log always go; attachments fill the rest.
  const size_t room =
      kMaxUploadFiles - (log.empty() ? 0 : 1) - (entry.dump().empty() ? 0 : 1);
  // With a dump and a log the room is 64 - 1 - 1 = 62, so 63 listed attachments become 62; with
  // neither it is 64. At most two are subtracted, so the unsigned value cannot wrap.
  const size_t attachments = std::min(entry.attachments().size(), room);
  if (attachments < entry.attachments().size()) {
    LOG(WARNING) << "Crash report lists " << entry.attachments().size()
                 << " attachments; sending the first " << attachments
                 << " only: " << entry.dump();
  }
  for (size_t i = 0; i < attachments; ++i) {
    files["attachment_" + base::NumberToString(i)] = entry.attachments()[i];
  }
  // The log path is the argument, not the one the entry holds, so an empty argument leaves the log
  // out.
  if (!log.empty()) files["log_file"] = log;
  if (!entry.dump().empty()) {
    // The executable name decides only the upload name; the path is the entry's dump in both
    // cases.
    files[entry.params().exec_name == kKernelExecName ? "upload_file_ramoops"
                                                      : "upload_file_minidump"] =
        entry.dump();
  }
  return files;
}

}  // namespace ondrel
