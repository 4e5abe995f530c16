// Test support for the power inputs, the power manager and the power
// service: the battery, chime-battery and connectivity-manager stand-ins on
// a broker, and temperature files in a scratch directory, under mock time.

#ifndef IOT_SERVICES_POWER_POWER_TEST_ENVIRONMENT_H_
#define IOT_SERVICES_POWER_POWER_TEST_ENVIRONMENT_H_

#include <memory>
#include <string>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/test/test_util.h"
#include "protos/power_manager_config.pb.h"
#include "testing/power_peers/fake_battery_service.h"
#include "testing/power_peers/fake_chime_battery_service.h"
#include "testing/power_peers/fake_connectivity_manager.h"

namespace ondrel {

// The broker, the peer services and a scratch directory for temperature
// files.
class PowerTestEnvironment {
 public:
  PowerTestEnvironment() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    broker_ = std::make_unique<ExternalMojoBroker>(
        temp_dir_.GetPath().Append("broker").value());
    peers_connector_ = test::ConnectInProcess(broker_.get());
    connector_ = test::ConnectInProcess(broker_.get());
    battery_ = std::make_unique<FakeBatteryService>(peers_connector_.get());
    chime_ = std::make_unique<FakeChimeBatteryService>(peers_connector_.get());
    manager_ =
        std::make_unique<FakeConnectivityManager>(peers_connector_.get());
  }

  // The file of the temperature |name|, in the scratch directory.
  std::string ReadingPath(const std::string& name) const {
    return temp_dir_.GetPath().Append(name).value();
  }
  // Writes |millidegrees| into the file of |name|.
  void WriteReading(const std::string& name, int millidegrees) {
    const std::string text = std::to_string(millidegrees) + "\n";
    CHECK(base::WriteFile(base::FilePath(ReadingPath(name)), text));
  }
  // Points every file sensor of |config| at its file in the scratch
  // directory, by the sensor's name, and drops their filters when asked.
  void UseScratchFiles(iot::power::config::PowerManagerConfig* config,
                       bool keep_filters = true) {
    for (auto& machine : *config->mutable_state_machines()) {
      for (auto& sensor :
           *machine.mutable_inputs()->mutable_sys_file_temperature_sensors()) {
        sensor.set_path(ReadingPath(sensor.name()));
        if (!keep_filters) sensor.clear_filter();
      }
    }
  }

  // Lets messages in flight arrive and timers due now run.
  void Settle() {
    task_environment_.FastForwardBy(base::TimeDelta::FromMilliseconds(5));
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> peers_connector_;
  std::unique_ptr<ExternalConnector> connector_;
  std::unique_ptr<FakeBatteryService> battery_;
  std::unique_ptr<FakeChimeBatteryService> chime_;
  std::unique_ptr<FakeConnectivityManager> manager_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_POWER_TEST_ENVIRONMENT_H_
