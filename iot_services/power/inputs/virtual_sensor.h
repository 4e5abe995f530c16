// Constant inputs written in the configuration; the state machine also uses
// them to override an input from a debug command.

#ifndef IOT_SERVICES_POWER_INPUTS_VIRTUAL_SENSOR_H_
#define IOT_SERVICES_POWER_INPUTS_VIRTUAL_SENSOR_H_

#include <optional>
#include <string>

#include "iot_services/power/inputs/state_machine_input.h"

namespace ondrel {

// Reports its value (OnFloatInput) when built and on every SetValue.
class FloatVirtualSensor : public FloatInput {
 public:
  enum class Report { kAtOnce, kLater };

  // With kLater the first report is the owner's to make, once it holds the
  // sensor (an override must be in place when its value is evaluated).
  FloatVirtualSensor(const std::string& name, InputObserver* observer,
                     float value, Report report = Report::kAtOnce);
  FloatVirtualSensor(const FloatVirtualSensor&) = delete;
  FloatVirtualSensor& operator=(const FloatVirtualSensor&) = delete;

  void SetValue(float value);
  std::optional<float> GetValue() const override;

 private:
  float value_;
  const std::string name_;
  InputObserver* const observer_;
};

// Reports nothing, ever.
class BoolVirtualSensor : public BoolInput {
 public:
  explicit BoolVirtualSensor(bool value) : value_(value) {}

  void SetValue(bool value) { value_ = value; }
  std::optional<bool> GetValue() const override { return value_; }

 private:
  bool value_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_VIRTUAL_SENSOR_H_
