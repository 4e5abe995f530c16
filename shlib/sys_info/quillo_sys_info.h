// The system-information library: what the device is (product, model,
// maker, board, serial number), what software it runs (build number,
// release channel, build type, signing epoch), its factory country and
// locales, and its network interface names. Every answer is read afresh
// from a device property or a file of the factory partition.

#ifndef SHLIB_SYS_INFO_QUILLO_SYS_INFO_H_
#define SHLIB_SYS_INFO_QUILLO_SYS_INFO_H_

#include <string>
#include <vector>

#ifndef QUILLO_SHLIB_EXPORT
#define QUILLO_SHLIB_EXPORT __attribute__((visibility("default")))
#endif

namespace ondrel {

class QUILLO_SHLIB_EXPORT QuilloSysInfo {
 public:
  // Values of GetBuildType.
  enum BuildType {
    kEngineeringBuild = 0,
    kBetaBuild = 1,
    kProductionBuild = 2,
  };

  virtual ~QuilloSysInfo() = default;

  // From the release channel: production for "stable-channel", beta for
  // any other channel, engineering when there is none.
  virtual int GetBuildType() = 0;
  virtual std::string GetSystemReleaseChannel() = 0;
  // The factory serial number, trimmed and upper-cased; may block.
  virtual std::string GetSerialNumber() = 0;
  virtual std::string GetProductName() = 0;
  virtual std::string GetDeviceModel() = 0;
  virtual std::string GetBoardName() = 0;
  virtual std::string GetBoardRevision() = 0;
  virtual std::string GetManufacturer() = 0;
  virtual std::string GetSystemBuildNumber() = 0;
  // Empty when the factory set the wildcard "*".
  virtual std::string GetFactoryCountry() = 0;
  // The factory's locale list, else one or two locales from the language
  // and country properties; may block.
  virtual std::vector<std::string> GetFactoryLocaleList() = 0;
  virtual std::string GetWifiInterface() = 0;
  virtual std::string GetApInterface() = 0;
  // Always empty.
  virtual std::string GetReservedValue() = 0;

  // The product's SKU name from the factory hardware file, else the
  // product name |info| gives; may block.
  static std::string GetProductSkuName(QuilloSysInfo* info);
  static std::string GetSigningEpoch();
};

class QUILLO_SHLIB_EXPORT QuilloSysInfoShlib {
 public:
  // Sets up the process command line (from |argv|, program name first) and
  // logging unless the host has, then returns a new object that the caller
  // owns.
  static QuilloSysInfo* Create(const std::vector<std::string>& argv);
};

}  // namespace ondrel

#endif  // SHLIB_SYS_INFO_QUILLO_SYS_INFO_H_
