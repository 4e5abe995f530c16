/*
 * Samples one integer file, scales and optionally filters the number, and tells an observer when
 * the result changes. The constructor fixes the path, takes the first sample and starts the timer;
 * each tick runs Poll, which samples again and compares with the cached value_. GetValue only
 * returns that cache, so asking for a value neither touches the file nor feeds the filter.
 */
#include "iot_services/power/inputs/sys_file_temperature_sensor.h"

#include <glob.h>

#include <cstdint>

#include "base/location.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "iot_services/power/int_file_reader.h"

namespace ondrel {
namespace {

// hwmon devices are numbered in probe order, so configurations name them
// with a wildcard.
constexpr char kHwmonWildcard[] = "hwmon?";

std::string ExpandHwmonPath(const std::string& path) {
  if (path.find(kHwmonWildcard) == std::string::npos) return path;
  glob_t matches = {};
  std::string result = path;
  if (glob(path.c_str(), 0, nullptr, &matches) == 0 && matches.gl_pathc > 0)
    result = matches.gl_pathv[0];
  // result already holds its own copy of the match, which is released here with the list.
  globfree(&matches);
  return result;
}

}  // namespace

SysFileTemperatureSensor::SysFileTemperatureSensor(
    const iot::power::config::SysFileTemperatureSensor& config,
    InputObserver* observer)
    : observer_(observer),
      name_(config.name()),
      path_(ExpandHwmonPath(config.path())) {
  // Zero keeps the default of 1, so Sample never divides by zero.
  if (config.scaling_factor() != 0) scaling_factor_ = config.scaling_factor();
  if (config.has_filter()) filter_ = CreateInputFilter(config.filter());

  // Comes after the scaling factor and the filter are set, because Sample uses both.
  value_ = Sample();
  if (value_) {
    observer_->OnFloatInputChanged(name_, *value_);
    observer_->Update();
  }

  // Widened before the multiplication to microseconds.
  const int64_t interval_ms = config.polling_interval_ms();
  if (interval_ms <= 0) {
    LOG(ERROR) << "Polling interval of " << interval_ms << " ms for sensor '"
               << name_ << "'; reading " << path_ << " only once";
    return;
  }
  // Unretained holds because timer_ is a member: destroying the sensor stops the callbacks.
  timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("SysFileTemperatureSensor"),
               base::TimeDelta::FromMilliseconds(interval_ms),
               base::BindRepeating(&SysFileTemperatureSensor::Poll,
                                   base::Unretained(this)));
}

SysFileTemperatureSensor::~SysFileTemperatureSensor() = default;

std::optional<float> SysFileTemperatureSensor::GetValue() const {
  return value_;
}

std::optional<float> SysFileTemperatureSensor::Sample() {
  const std::optional<int> reading = ReadIntFromFile(path_);
  if (!reading) return std::nullopt;
  const float value = static_cast<float>(*reading) / scaling_factor_;
  return filter_ ? filter_->Filter(value) : value;
}

void SysFileTemperatureSensor::Poll() {
  const std::optional<float> sample = Sample();
  // Two empty optionals compare equal, so a file that stays unreadable causes one Update, not one
  // per poll.
  if (sample == value_) return;
  value_ = sample;
  if (value_) observer_->OnFloatInputChanged(name_, *value_);
  // A reading that went away changes what conditions on it answer.
  observer_->Update();
}

}  // namespace ondrel
