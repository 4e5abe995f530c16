// A temperature read from a sysfs file on a timer: the integer in the file
// divided by the scaling factor, optionally smoothed by a filter.

#ifndef IOT_SERVICES_POWER_INPUTS_SYS_FILE_TEMPERATURE_SENSOR_H_
#define IOT_SERVICES_POWER_INPUTS_SYS_FILE_TEMPERATURE_SENSOR_H_

#include <memory>
#include <optional>
#include <string>

#include "base/timer/timer.h"
#include "iot_services/power/inputs/input_filter.h"
#include "iot_services/power/inputs/state_machine_input.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {

class SysFileTemperatureSensor : public FloatInput {
 public:
  // Reads the file at once and reports the reading to |observer|
  // (OnFloatInputChanged, then Update), then polls it every
  // polling_interval_ms. A path holding "hwmon?" is expanded as a glob
  // pattern (the first match, in sorted order, is read; without a match the
  // path stays as given). An interval of 0 or less logs an ERROR: the file
  // is read only once.
  SysFileTemperatureSensor(
      const iot::power::config::SysFileTemperatureSensor& config,
      InputObserver* observer);
  SysFileTemperatureSensor(const SysFileTemperatureSensor&) = delete;
  SysFileTemperatureSensor& operator=(const SysFileTemperatureSensor&) = delete;
  ~SysFileTemperatureSensor() override;

  // No value while the file cannot be read (nor parsed as a number).
  std::optional<float> GetValue() const override;

  const std::string& path() const { return path_; }

 private:
  // One sample of the file, filtered; none when the file gave no number
  // (the filter then sees nothing).
  std::optional<float> Sample();
  void Poll();

  InputObserver* const observer_;
  const std::string name_;
  std::string path_;
  std::optional<float> value_;
  base::RepeatingTimer timer_;
  float scaling_factor_ = 1.0f;
  std::unique_ptr<InputFilter> filter_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_SYS_FILE_TEMPERATURE_SENSOR_H_
