// DeviceInfo: the device's identity as the system reports it. The MAC
// address of the identifying network interface and the serial number (the
// factory serial, else that MAC) are fixed at construction; build and
// product questions go to the system-information object on every call.

#ifndef SERVICE_BASE_DEVICE_INFO_H_
#define SERVICE_BASE_DEVICE_INFO_H_

#include <memory>
#include <string>

#include "service_base/device_info_provider.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {

// Names the network interface whose MAC identifies the device; by default
// the system-information object's Wi-Fi interface.
inline constexpr char kNetifForUniqueIdsSwitch[] = "netif-for-unique-ids";

// A new system-information object, made by the library with this process's
// arguments.
std::unique_ptr<QuilloSysInfo> CreateSysInfo();

class DeviceInfo : public DeviceInfoProvider {
 public:
  // |sys_info| must outlive the object.
  explicit DeviceInfo(QuilloSysInfo* sys_info);
  DeviceInfo(const DeviceInfo&) = delete;
  DeviceInfo& operator=(const DeviceInfo&) = delete;
  ~DeviceInfo() override;

  std::string ReservedText1() override;
  std::string ReservedText2() override;
  std::string ReservedText3() override;
  std::string ReservedText4() override;
  uint64_t ReservedNumber1() override;
  std::string ReservedText5() override;
  bool ReservedFlag1() override;
  std::string ReservedText6() override;
  bool ReservedFlag2() override;
  bool ReservedFlag3() override;
  int ReservedInteger() override;
  bool ReservedFlag4() override;
  bool ReservedFlag5() override;
  bool ReservedFlag6() override;
  std::string GetDeviceModel() override;
  std::string ReservedText7() override;
  std::string GetManufacturer() override;
  std::string GetProductName() override;
  std::string GetBuildVersion() override;
  std::string GetSerialNumber() override;
  int GetBuildType() override;
  std::string GetReleaseChannel() override;
  std::string ReservedText8() override;
  std::string ReservedText9() override;
  bool ReservedFlag7() override;
  bool ReservedFlag8() override;
  bool ReservedFlag9() override;
  bool ReservedFlag10() override;
  bool ReservedFlag11() override;
  std::string GetDeviceModelName() override;
  std::string ReservedText10() override;
  uint64_t ReservedNumber2() override;
  std::string ReservedText11() override;
  std::string ReservedText12() override;
  std::string ReservedText13() override;
  std::string ReservedText14() override;
  bool ReservedFlag12() override;
  bool ReservedFlag13() override;
  bool ReservedFlag14() override;
  bool ReservedFlag15() override;
  bool ReservedFlag16() override;
  bool ReservedFlag17() override;

  const std::string& mac_address() const { return mac_address_; }

 private:
  QuilloSysInfo* const sys_info_;
  std::string mac_address_;
  std::string serial_number_;
};

}  // namespace ondrel

#endif  // SERVICE_BASE_DEVICE_INFO_H_
