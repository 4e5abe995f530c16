// The library's QuilloSysInfo: stateless, every answer a fresh read.

#ifndef SHLIB_SYS_INFO_QUILLO_SYS_INFO_IMPL_H_
#define SHLIB_SYS_INFO_QUILLO_SYS_INFO_IMPL_H_

#include <string>
#include <vector>

#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {

// Implements the interface without data members, so callers can change properties or files and see
// the result on the same object. GetFactoryCountry and GetFactoryLocaleList share
// ReadFactoryCountry and so treat the wildcard country alike, while GetBuildType classifies what
// GetSystemReleaseChannel returns. Create hands out the object as a QuilloSysInfo pointer, and the
// interface's virtual destructor lets the owner delete it through that.
class QuilloSysInfoImpl final : public QuilloSysInfo {
 public:
  QuilloSysInfoImpl() = default;
  QuilloSysInfoImpl(const QuilloSysInfoImpl&) = delete;
  QuilloSysInfoImpl& operator=(const QuilloSysInfoImpl&) = delete;
  ~QuilloSysInfoImpl() override = default;

  int GetBuildType() override;
  std::string GetSystemReleaseChannel() override;
  std::string GetSerialNumber() override;
  std::string GetProductName() override;
  std::string GetDeviceModel() override;
  std::string GetBoardName() override;
  std::string GetBoardRevision() override;
  std::string GetManufacturer() override;
  std::string GetSystemBuildNumber() override;
  std::string GetFactoryCountry() override;
  std::vector<std::string> GetFactoryLocaleList() override;
  std::string GetWifiInterface() override;
  std::string GetApInterface() override;
  std::string GetReservedValue() override;

 private:
  // The country without going through the virtual table.
  std::string ReadFactoryCountry();
};

}  // namespace ondrel

#endif  // SHLIB_SYS_INFO_QUILLO_SYS_INFO_IMPL_H_
