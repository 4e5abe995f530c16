// Test support for the power manager and the power service: a delegate
// that writes down its calls and the sample configurations, beside the
// environment of peers and temperature files.

#ifndef IOT_SERVICES_POWER_POWER_TEST_SUPPORT_H_
#define IOT_SERVICES_POWER_POWER_TEST_SUPPORT_H_

#include <sstream>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "iot_services/power/power_manager.h"
#include "iot_services/power/power_test_environment.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {

class RecordingDelegate : public PowerManager::Delegate {
 public:
  void OnModeTransition(const PowerManager::Mode& mode) override {
    calls.push_back("mode " + std::to_string(mode.first) + " " +
                    std::to_string(mode.second));
  }
  void OnApproachingShutdownChanged(bool approaching) override {
    calls.push_back(approaching ? "approaching 1" : "approaching 0");
  }
  void OnBatteryTemperature(float temperature) override {
    calls.push_back(Reading("battery", temperature));
  }
  void OnShortCircuitTemperature(float temperature) override {
    calls.push_back(Reading("pogo", temperature));
  }

  // The calls so far, forgotten afterwards.
  std::vector<std::string> Take() { return std::move(calls); }

  std::vector<std::string> calls;

 private:
  static std::string Reading(const char* name, float value) {
    std::ostringstream text;
    text << name << " " << value;
    return text.str();
  }
};

// A configuration the build encoded from text.
inline iot::power::config::PowerManagerConfig ReadConfig(
    const std::string& path) {
  std::string bytes;
  CHECK(base::ReadFileToString(base::FilePath(path), &bytes)) << path;
  iot::power::config::PowerManagerConfig config;
  CHECK(config.ParseFromString(bytes)) << path;
  return config;
}

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_POWER_TEST_SUPPORT_H_
