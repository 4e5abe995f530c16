/*
 * Holds one settable float and passes it to the observer through OnFloatInput; value_ is stored
 * before each report, so GetValue called from inside the callback already returns the new value.
 */
#include "iot_services/power/inputs/virtual_sensor.h"

namespace ondrel {

FloatVirtualSensor::FloatVirtualSensor(const std::string& name,
                                       InputObserver* observer, float value,
                                       Report report)
    : value_(value), name_(name), observer_(observer) {
  if (report == Report::kAtOnce) observer_->OnFloatInput(name_, value_);
}

void FloatVirtualSensor::SetValue(float value) {
  value_ = value;
  observer_->OnFloatInput(name_, value_);
}

std::optional<float> FloatVirtualSensor::GetValue() const { return value_; }

}  // namespace ondrel
