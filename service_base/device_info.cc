/*
 * Answers identity questions from two sources. The constructor settles the MAC address first and
 * the serial number second, because the serial may fall back to the MAC; both then stay fixed.
 * Model, manufacturer, product, build type and channel are forwarded to the system-information
 * object on each call, while the remaining answers are constants.
 */
#include "service_base/device_info.h"

#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "device/clock_source/log_util.h"
#include "iot_services/common/net_util.h"

namespace ondrel {
namespace {

// Recorded when no MAC can be read. Without a factory serial it becomes the serial number too.
constexpr char kZeroMac[] = "00:00:00:00:00:00";
constexpr char kBuildVersion[] = "3.72.386727";
// What nothing asks for: see DeviceInfoProvider.
constexpr int kReservedInteger = 3;

// This process's arguments, program name first.
std::vector<std::string> GetProcessArgv() {
  std::string cmdline;
  // An unreadable file gives an empty list, which CreateSysInfo passes on as it is.
  if (!base::ReadFileToString(base::FilePath("/proc/self/cmdline"), &cmdline)) {
    return {};
  }
  std::vector<std::string> argv;
  std::string_view rest = cmdline;
  // Each argument ends with a NUL: "a\0b\0" gives "a" and "b", and the loop stops once nothing
  // follows the last NUL. An empty argument between two NULs is kept as an empty string.
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    argv.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return argv;
}

}  // namespace

// Wraps the raw pointer from the library at once, so the caller owns the object and must keep it
// alive longer than a DeviceInfo built on it.
std::unique_ptr<QuilloSysInfo> CreateSysInfo() {
  return std::unique_ptr<QuilloSysInfo>(
      QuilloSysInfoShlib::Create(GetProcessArgv()));
}

DeviceInfo::DeviceInfo(QuilloSysInfo* sys_info) : sys_info_(sys_info) {
  std::string interface_name =
      base::CommandLine::ForCurrentProcessOrEmpty().GetSwitchValueASCII(
          kNetifForUniqueIdsSwitch);
  // The switch wins; the system-information object is asked only when the switch is absent or
  // empty.
  if (interface_name.empty()) interface_name = sys_info_->GetWifiInterface();

  // The name goes in by pointer because the lookup may fill it in: with an empty name it picks an
  // interface, and the log line below then names that one.
  if (!GetNetUtil()->GetMacAddress(&interface_name, &mac_address_)) {
    LOG(ERROR) << "Cannot get MAC address.";
    mac_address_ = kZeroMac;
  }
  // The MAC identifies the device.
  LOG(INFO) << "MAC address for " << interface_name << ": "
            << PiiForLog(mac_address_);

  // Must come after the MAC lookup, whose result is the fallback here.
  serial_number_ = sys_info_->GetSerialNumber();
  if (serial_number_.empty()) {
    LOG(ERROR) << "Use MAC address for serial number.";
    serial_number_ = mac_address_;
  }
}

DeviceInfo::~DeviceInfo() = default;

// The Reserved* methods return empty, zero or false without touching any state, except
// ReservedInteger, which returns kReservedInteger.
std::string DeviceInfo::ReservedText1() { return {}; }
std::string DeviceInfo::ReservedText2() { return {}; }
std::string DeviceInfo::ReservedText3() { return {}; }
std::string DeviceInfo::ReservedText4() { return {}; }
uint64_t DeviceInfo::ReservedNumber1() { return 0; }
std::string DeviceInfo::ReservedText5() { return {}; }
bool DeviceInfo::ReservedFlag1() { return false; }
std::string DeviceInfo::ReservedText6() { return {}; }
bool DeviceInfo::ReservedFlag2() { return false; }
bool DeviceInfo::ReservedFlag3() { return false; }
int DeviceInfo::ReservedInteger() { return kReservedInteger; }
bool DeviceInfo::ReservedFlag4() { return false; }
bool DeviceInfo::ReservedFlag5() { return false; }
bool DeviceInfo::ReservedFlag6() { return false; }
std::string DeviceInfo::GetDeviceModel() { return sys_info_->GetDeviceModel(); }
std::string DeviceInfo::ReservedText7() { return {}; }
std::string DeviceInfo::GetManufacturer() {
  return sys_info_->GetManufacturer();
}
std::string DeviceInfo::GetProductName() { return sys_info_->GetProductName(); }
std::string DeviceInfo::GetBuildVersion() { return kBuildVersion; }
// The value settled in the constructor, so a later change in the system-information object does
// not show.
std::string DeviceInfo::GetSerialNumber() { return serial_number_; }
int DeviceInfo::GetBuildType() { return sys_info_->GetBuildType(); }
std::string DeviceInfo::GetReleaseChannel() {
  return sys_info_->GetSystemReleaseChannel();
}
std::string DeviceInfo::ReservedText8() { return {}; }
std::string DeviceInfo::ReservedText9() { return {}; }
bool DeviceInfo::ReservedFlag7() { return false; }
bool DeviceInfo::ReservedFlag8() { return false; }
bool DeviceInfo::ReservedFlag9() { return false; }
bool DeviceInfo::ReservedFlag10() { return false; }
bool DeviceInfo::ReservedFlag11() { return false; }
// Gives the same answer as GetDeviceModel.
std::string DeviceInfo::GetDeviceModelName() {
  return sys_info_->GetDeviceModel();
}
std::string DeviceInfo::ReservedText10() { return {}; }
uint64_t DeviceInfo::ReservedNumber2() { return 0; }
std::string DeviceInfo::ReservedText11() { return {}; }
std::string DeviceInfo::ReservedText12() { return {}; }
std::string DeviceInfo::ReservedText13() { return {}; }
std::string DeviceInfo::ReservedText14() { return {}; }
bool DeviceInfo::ReservedFlag12() { return false; }
bool DeviceInfo::ReservedFlag13() { return false; }
bool DeviceInfo::ReservedFlag14() { return false; }
bool DeviceInfo::ReservedFlag15() { return false; }
bool DeviceInfo::ReservedFlag16() { return false; }
bool DeviceInfo::ReservedFlag17() { return false; }

}  // namespace ondrel
