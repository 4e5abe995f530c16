// Test support: a QuilloSysInfo whose answers are plain fields.

#ifndef SHLIB_SYS_INFO_TEST_FAKE_QUILLO_SYS_INFO_H_
#define SHLIB_SYS_INFO_TEST_FAKE_QUILLO_SYS_INFO_H_

#include <string>
#include <vector>

#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {

// Answers device queries from public fields, so a test decides what the code under test learns
// about its device. The getters that have a field read it at the time of the call and return a
// copy, so a field changed between two calls shows in the next answer. The factory country,
// factory locales, access point interface and reserved value have no field and come back empty.
// The build type and product name getters also count their calls.
class FakeQuilloSysInfo : public QuilloSysInfo {
 public:
  int GetBuildType() override {
    ++build_type_calls;
    return build_type;
  }
  std::string GetSystemReleaseChannel() override { return release_channel; }
  std::string GetSerialNumber() override { return serial_number; }
  std::string GetProductName() override {
    ++product_name_calls;
    return product_name;
  }
  std::string GetDeviceModel() override { return device_model; }
  std::string GetBoardName() override { return board_name; }
  std::string GetBoardRevision() override { return board_revision; }
  std::string GetManufacturer() override { return manufacturer; }
  std::string GetSystemBuildNumber() override { return system_build_number; }
  std::string GetFactoryCountry() override { return {}; }
  std::vector<std::string> GetFactoryLocaleList() override { return {}; }
  std::string GetWifiInterface() override { return wifi_interface; }
  std::string GetApInterface() override { return {}; }
  std::string GetReservedValue() override { return {}; }

  // The one answer that does not start empty: an engineering build until the test sets another
  // type.
  int build_type = kEngineeringBuild;
  std::string release_channel;
  std::string serial_number;
  std::string product_name;
  std::string device_model;
  std::string manufacturer;
  std::string board_name;
  std::string board_revision;
  std::string system_build_number;
  std::string wifi_interface;
  // Nothing here sets the counts back, so a test that measures one step compares the count before
  // and after it.
  int product_name_calls = 0;
  int build_type_calls = 0;
};

}  // namespace ondrel

#endif  // SHLIB_SYS_INFO_TEST_FAKE_QUILLO_SYS_INFO_H_
