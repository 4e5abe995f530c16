// An estimated temperature: the weighted sum of its own file sensors'
// readings (coefficient x reading over every correlated input).

#ifndef IOT_SERVICES_POWER_INPUTS_LINEAR_CORRELATION_SENSOR_H_
#define IOT_SERVICES_POWER_INPUTS_LINEAR_CORRELATION_SENSOR_H_

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "iot_services/power/inputs/state_machine_input.h"
#include "iot_services/power/inputs/sys_file_temperature_sensor.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {

// Observes its file sensors itself: each time one of them reports, the sum
// is computed again and reported to |observer| (OnFloatInputChanged, then
// Update), changed or not. While a file sensor has no value the sum keeps
// its last value.
class LinearCorrelationSensor : public FloatInput, public InputObserver {
 public:
  LinearCorrelationSensor(
      const iot::power::config::LinearCorrelationSensor& config,
      InputObserver* observer);
  LinearCorrelationSensor(const LinearCorrelationSensor&) = delete;
  LinearCorrelationSensor& operator=(const LinearCorrelationSensor&) = delete;
  ~LinearCorrelationSensor() override;

  // FloatInput:
  std::optional<float> GetValue() const override;

 private:
  // InputObserver, for the file sensors:
  void Update() override;
  void OnFloatInputChanged(const std::string& name, float value) override {}
  void OnFloatInput(const std::string& name, float value) override {}

  void Recompute();

  InputObserver* const observer_;
  const std::string name_;
  std::optional<float> value_;
  std::vector<std::pair<float, std::unique_ptr<SysFileTemperatureSensor>>>
      inputs_;
  // The configured number of inputs: no sum is made before all are built.
  const size_t expected_count_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_LINEAR_CORRELATION_SENSOR_H_
