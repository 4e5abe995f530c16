/*
 * Turns battery service notifications into input values. Each sensor registers itself with the
 * shared BatteryServiceClient when built and clears that slot when destroyed; in between, the
 * client calls its notification method. That method drops a reading equal to the stored one, and
 * otherwise stores it before telling the observer, so a GetValue() made from within Update()
 * already sees the new number.
 */
#include "iot_services/power/inputs/battery_sensors.h"

#include "base/check.h"
#include "base/logging.h"

namespace ondrel {

BatteryLevelSensor::BatteryLevelSensor(
    const iot::power::config::BatteryLevelSensor& config,
    InputObserver* observer, BatteryServiceClient* client)
    : observer_(observer), client_(client) {
  CHECK(client_);
  LOG(INFO) << "Creating battery level sensor input";
  client_->set_level_sensor(this);
}

BatteryLevelSensor::~BatteryLevelSensor() {
  client_->set_level_sensor(nullptr);
}

void BatteryLevelSensor::OnBatteryStatus(
    const iot::battery::mojom::BatteryStatus& status) {
  const float level = status.level * 100;
  // An empty value_ equals no float, so the first reading is reported even when it is 0. A status
  // level of 0.5 becomes 50, and a second 0.5 in a row stops here.
  if (value_ == level) return;
  LOG(INFO) << "Received battery charge level: " << level;
  value_ = level;
  observer_->Update();
}

BatteryTemperatureSensor::BatteryTemperatureSensor(
    const iot::power::config::BatteryTemperatureSensor& config,
    InputObserver* observer, BatteryServiceClient* client)
    : observer_(observer), client_(client), name_(config.name()) {
  CHECK(client_);
  client_->set_temperature_sensor(this);
}

BatteryTemperatureSensor::~BatteryTemperatureSensor() {
  client_->set_temperature_sensor(nullptr);
}

void BatteryTemperatureSensor::OnBatteryTemperature(float temperature) {
  if (value_ == temperature) return;
  value_ = temperature;
  observer_->OnFloatInputChanged(name_, temperature);
  observer_->Update();
}

BatteryRemainingRuntimeSensor::BatteryRemainingRuntimeSensor(
    const iot::power::config::BatteryRemainingRuntimeSensor& config,
    InputObserver* observer, BatteryServiceClient* client)
    : observer_(observer), client_(client) {
  CHECK(client_);
  LOG(INFO) << "Creating battery remaining runtime input";
  client_->set_remaining_runtime_sensor(this);
}

BatteryRemainingRuntimeSensor::~BatteryRemainingRuntimeSensor() {
  client_->set_remaining_runtime_sensor(nullptr);
}

void BatteryRemainingRuntimeSensor::OnBatteryStatus(
    const iot::battery::mojom::BatteryStatus& status) {
  // Mapped before the comparison, so consecutive -1 readings are reported once, as a long runtime
  // and not as a negative one.
  const float runtime = status.remaining_runtime == -1.0f
                            ? kUnknownRuntime
                            : status.remaining_runtime;
  if (value_ == runtime) return;
  value_ = runtime;
  observer_->Update();
}

}  // namespace ondrel
