/*
 * Gathers what a log says about the device it comes from. ReadHardwareInfo takes the hardware
 * facts first from system properties and then, through ParseHardwareFacts, from the factory file,
 * so the file wins where both name a product. FillDeviceInfo copies those facts into a log beside
 * the identity strings and holds back a few excluded values. IsInDailyRefreshWindow is a separate
 * test on the clock. Nothing is kept between calls: the caller holds the HardwareInfo and passes
 * it in again.
 */
#include "metrics/device_log_info.h"

#include <map>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "service_base/metrics_hashes.h"
#include "service_base/path_provider.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/quillo_sys_info.h"
#include "system/reboot/reboot_util.h"

namespace ondrel {
namespace {

constexpr char kHardwareFile[] = "factory/hw.txt";
constexpr char kDefaultHardwareFile[] = "/factory/hw.txt";
// A build that reports no build number.
constexpr char kUnreportedBuildNumber[] = "386727";
// Compared as a prefix and without regard to ASCII case, so "Vornelia" is held back too.
constexpr char kExcludedManufacturerPrefix[] = "vornel";
// Compared whole and with its case, so "ondrel" and "Ondrel2" are still reported.
constexpr char kExcludedModel[] = "Ondrel";
// Larger files are not hardware facts.
constexpr size_t kMaxHardwareFileSize = 64 * 1024;

using Setter = void (HardwareInfo::*)(const std::string&);

}  // namespace

base::FilePath GetHardwareInfoFilePath() {
  base::FilePath home;
  if (!base::PathService::Get(kPathKeyHomeDir, &home))
    return base::FilePath(kDefaultHardwareFile);
  // Each DirName drops one component: a home of /a/b/c gives /a/factory/hw.txt. The appended name
  // has no leading slash because Append takes relative paths.
  return home.DirName().DirName().Append(kHardwareFile);
}

HardwareInfo ReadHardwareInfo(SystemProperties* properties,
                              const base::FilePath& path) {
  HardwareInfo info;
  const std::string color = properties->GetColor();
  if (!color.empty())
    info.set_color(color);
  const std::string hardware = properties->GetHardware();
  if (!hardware.empty())
    info.set_product(hardware);

  std::string contents;
  if (!base::ReadFileToStringWithMaxSize(path, &contents,
                                         kMaxHardwareFileSize)) {
    LOG(WARNING) << "Could not read " << path.value();
    // A file over the size limit fails as well, and the read may have left its first part here;
    // clearing it keeps a cut-off file from being taken for facts.
    contents.clear();
  }
  ParseHardwareFacts(contents, path.value(), &info);
  return info;
}

void ParseHardwareFacts(const std::string& contents, const std::string& path,
                        HardwareInfo* info) {
  std::map<std::string, std::string> facts;
  for (const std::string& line :
       base::SplitString(contents, "\n", base::TRIM_WHITESPACE,
                         base::SPLIT_WANT_NONEMPTY)) {
    std::vector<std::string> pieces = base::SplitString(
        line, "=", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
    // Empty pieces are dropped before the count, so "empty=" yields one piece and "a=b=c" three,
    // and both are refused. A value can therefore be neither blank nor contain an equals sign.
    if (pieces.size() != 2) {
      LOG(WARNING) << "Error parsing line from " << path << ": " << line;
      continue;
    }
    // The last line of a repeated key wins.
    facts[pieces[0]] = pieces[1];
  }

  static constexpr struct {
    const char* key;
    Setter set;
  } kFields[] = {
      {"product", &HardwareInfo::set_product},
      {"mfg_date", &HardwareInfo::set_mfg_date},
      {"build_name", &HardwareInfo::set_build_name},
      {"config", &HardwareInfo::set_config},
      {"memory", &HardwareInfo::set_memory},
      {"nand", &HardwareInfo::set_nand},
      {"emmc", &HardwareInfo::set_emmc},
      {"display", &HardwareInfo::set_display},
      {"mic", &HardwareInfo::set_mic},
      {"amp", &HardwareInfo::set_amp},
  };
  // Walks the known keys, not the facts found: other keys are dropped without a log line, and a
  // missing key leaves |info| as it was, which is how the product from the property survives.
  for (const auto& field : kFields) {
    auto it = facts.find(field.key);
    if (it != facts.end())
      (info->*field.set)(it->second);
  }
}

void FillDeviceInfo(QuilloSysInfo* sys_info, const HardwareInfo& hardware,
                    ::metrics::QuilloLogsProto* logs) {
  auto* device = logs->mutable_device_info();
  device->set_product_type(
      ::metrics::QuilloLogsProto::QuilloDeviceInfo::PRODUCT_TYPE_1);
  const std::string manufacturer = sys_info->GetManufacturer();
  if (!base::StartsWith(manufacturer, kExcludedManufacturerPrefix,
                        base::CompareCase::INSENSITIVE_ASCII)) {
    device->set_manufacturer(manufacturer);
  }
  const std::string model = sys_info->GetDeviceModel();
  if (model != kExcludedModel)
    device->set_model(model);
  device->set_board_revision(sys_info->GetBoardRevision());
  device->set_serial_number(sys_info->GetSerialNumber());
  *device->mutable_hardware_info() = hardware;

  auto* mutable_info = logs->mutable_device_mutable_info();
  using MutableInfo = ::metrics::QuilloLogsProto::QuilloDeviceMutableInfo;
  const int source = static_cast<int>(RebootUtil::GetLastRebootSource());
  // A number the enum does not define leaves the field unset.
  if (MutableInfo::LastRebootSource_IsValid(source)) {
    mutable_info->set_last_reboot_source(
        static_cast<MutableInfo::LastRebootSource>(source));
  }
  const std::string build_number = sys_info->GetSystemBuildNumber();
  // An empty build number is not the excluded one, so its hash is still sent.
  if (build_number != kUnreportedBuildNumber) {
    mutable_info->set_system_build_number(
        static_cast<uint64_t>(HashBuildNumber64(build_number)));
  }
}

bool IsInDailyRefreshWindow(base::Time now) {
  // With Sunday as weekday 0, day_of_month - day_of_week is the date of the latest Sunday. In
  // March, 8 or more means the second Sunday has come: in 2021 the 13th gives 13 - 6 = 7 and the
  // 14th gives 14 - 0 = 14. In November, 6 <= 6 on Saturday the 6th is still summer time, while 7
  // <= 0 fails on Sunday the 7th.
  base::Time::Exploded t;
  now.UTCExplode(&t);
  // Daylight-saving time by the United States rule, judged on the UTC date.
  const bool dst =
      (t.month >= 4 && t.month <= 10) ||
      (t.month == 3 && t.day_of_month - t.day_of_week >= 8) ||
      (t.month == 11 && t.day_of_month <= t.day_of_week);
  // The UTC hour just before Pacific midnight, which falls at 07:00 in summer and 08:00 in winter.
  // The window crosses the hour, so each side is tested separately.
  const int hour = dst ? 6 : 7;
  return (t.hour == hour && t.minute >= 50) ||
         (t.hour == hour + 1 &&
          (t.minute < 10 || (t.minute == 10 && t.second == 0)));
}

}  // namespace ondrel
