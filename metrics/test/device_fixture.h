// Test support: the device as the dock's metrics objects see it. Device
// properties live in a temporary directory, the home directory lies two
// levels below a temporary root (so the factory hardware file is
// root/factory/hw.txt), and the system-information library is a fake.

#ifndef METRICS_TEST_DEVICE_FIXTURE_H_
#define METRICS_TEST_DEVICE_FIXTURE_H_

#include <memory>
#include <string>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "service_base/path_provider.h"
#include "service_base/system_properties.h"
#include "service_base/system_property.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"

namespace ondrel::test {

class DeviceFixture {
 public:
  DeviceFixture() {
    CHECK(root_.CreateUniqueTempDir());
    properties_dir_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
        "PROPERTY_STANDIN_DIR", root_.GetPath().Append("properties").value());
    const base::FilePath home = root_.GetPath().Append("data/home");
    CHECK(base::CreateDirectory(home));
    CHECK(base::PathService::Override(kPathKeyHomeDir, home));
    CHECK(base::CreateDirectory(root_.GetPath().Append("factory")));
    properties_ = CreateSystemProperties();
  }
  ~DeviceFixture() { base::PathService::RemoveOverrideForTests(kPathKeyHomeDir); }

  base::FilePath hardware_file() const {
    return root_.GetPath().Append("factory/hw.txt");
  }
  void WriteHardwareFile(const std::string& contents) {
    CHECK(base::WriteFile(hardware_file(), contents));
  }
  static void SetProperty(const std::string& key, const std::string& value) {
    SetSystemProperty(key, value);
  }

  const base::FilePath& root() const { return root_.GetPath(); }
  SystemProperties* properties() { return properties_.get(); }
  FakeQuilloSysInfo sys_info;

 private:
  base::ScopedTempDir root_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> properties_dir_;
  std::unique_ptr<SystemProperties> properties_;
};

}  // namespace ondrel::test

#endif  // METRICS_TEST_DEVICE_FIXTURE_H_
