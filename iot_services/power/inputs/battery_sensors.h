// The inputs fed by the battery service through the state machine's
// BatteryServiceClient: the charge level (in percent), the battery
// temperature and the remaining runtime. Each has no value until its first
// notification, and keeps its value across reconnections.

#ifndef IOT_SERVICES_POWER_INPUTS_BATTERY_SENSORS_H_
#define IOT_SERVICES_POWER_INPUTS_BATTERY_SENSORS_H_

#include <optional>
#include <string>

#include "iot_services/power/inputs/battery_service_client.h"
#include "iot_services/power/inputs/state_machine_input.h"
#include "iot_services/power/mojom/battery.mojom.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {

// The status's level x 100. Reports Update() when it changes.
class BatteryLevelSensor : public FloatInput {
 public:
  // |client| must not be null and outlives the sensor.
  BatteryLevelSensor(const iot::power::config::BatteryLevelSensor& config,
                     InputObserver* observer, BatteryServiceClient* client);
  BatteryLevelSensor(const BatteryLevelSensor&) = delete;
  BatteryLevelSensor& operator=(const BatteryLevelSensor&) = delete;
  ~BatteryLevelSensor() override;

  void OnBatteryStatus(const iot::battery::mojom::BatteryStatus& status);
  std::optional<float> GetValue() const override { return value_; }

 private:
  InputObserver* const observer_;
  BatteryServiceClient* const client_;
  std::optional<float> value_;
};

// The battery temperature. Reports OnFloatInputChanged(name, value) and
// Update() when it changes.
class BatteryTemperatureSensor : public FloatInput {
 public:
  BatteryTemperatureSensor(
      const iot::power::config::BatteryTemperatureSensor& config,
      InputObserver* observer, BatteryServiceClient* client);
  BatteryTemperatureSensor(const BatteryTemperatureSensor&) = delete;
  BatteryTemperatureSensor& operator=(const BatteryTemperatureSensor&) = delete;
  ~BatteryTemperatureSensor() override;

  void OnBatteryTemperature(float temperature);
  std::optional<float> GetValue() const override { return value_; }

 private:
  InputObserver* const observer_;
  BatteryServiceClient* const client_;
  const std::string name_;
  std::optional<float> value_;
};

// The status's remaining runtime; -1 (not known) counts as a year of
// minutes, 525600. Reports Update() when it changes.
class BatteryRemainingRuntimeSensor : public FloatInput {
 public:
  static constexpr float kUnknownRuntime = 525600.0f;

  BatteryRemainingRuntimeSensor(
      const iot::power::config::BatteryRemainingRuntimeSensor& config,
      InputObserver* observer, BatteryServiceClient* client);
  BatteryRemainingRuntimeSensor(const BatteryRemainingRuntimeSensor&) = delete;
  BatteryRemainingRuntimeSensor& operator=(
      const BatteryRemainingRuntimeSensor&) = delete;
  ~BatteryRemainingRuntimeSensor() override;

  void OnBatteryStatus(const iot::battery::mojom::BatteryStatus& status);
  std::optional<float> GetValue() const override { return value_; }

 private:
  InputObserver* const observer_;
  BatteryServiceClient* const client_;
  std::optional<float> value_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_BATTERY_SENSORS_H_
