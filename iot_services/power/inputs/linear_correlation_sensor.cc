/*
 * Combines several file temperature sensors into one weighted sum. The object is the observer of
 * its own inputs, so a report from one of them leads through Update() to Recompute(), which reads
 * all the inputs again and passes the result to the outer observer.
 */
#include "iot_services/power/inputs/linear_correlation_sensor.h"

namespace ondrel {

LinearCorrelationSensor::LinearCorrelationSensor(
    const iot::power::config::LinearCorrelationSensor& config,
    InputObserver* observer)
    : observer_(observer),
      name_(config.name()),
      expected_count_(config.correlated_inputs_size()) {
  inputs_.reserve(expected_count_);
  for (const auto& input : config.correlated_inputs()) {
    // The sensor reports while it is built, before it is in |inputs_|;
    // Recompute() waits for the full count.
    auto sensor = std::make_unique<SysFileTemperatureSensor>(
        input.sensor(), static_cast<InputObserver*>(this));
    inputs_.emplace_back(input.coefficient(), std::move(sensor));
  }
  // A report made while the loop ran stopped at the count check, even one from the last sensor, so
  // this call is the first that can produce a sum.
  Recompute();
}

LinearCorrelationSensor::~LinearCorrelationSensor() = default;

std::optional<float> LinearCorrelationSensor::GetValue() const {
  return value_;
}

void LinearCorrelationSensor::Update() { Recompute(); }

void LinearCorrelationSensor::Recompute() {
  if (inputs_.size() != expected_count_) return;
  float sum = 0;
  for (const auto& [coefficient, sensor] : inputs_) {
    const std::optional<float> reading = sensor->GetValue();
    // One missing reading abandons the whole sum instead of counting as 0. With both present,
    // coefficients 0.5 and 0.25 and readings 40 and 20 give 25.
    if (!reading) return;
    sum += coefficient * *reading;
  }
  value_ = sum;
  observer_->OnFloatInputChanged(name_, sum);
  observer_->Update();
}

}  // namespace ondrel
