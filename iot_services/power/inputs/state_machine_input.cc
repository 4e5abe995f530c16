/*
 * Answers a condition from the value GetValue() returns at that moment. No value and an operator
 * of the wrong family both give an empty result, but only the second is logged.
 */
#include "iot_services/power/inputs/state_machine_input.h"

#include "base/logging.h"

namespace ondrel {

namespace config = iot::power::config;

std::optional<bool> FloatInput::Evaluate(
    const config::InputCondition& condition) const {
  const std::optional<float> value = GetValue();
  if (!value) return std::nullopt;
  const float threshold = condition.threshold();
  // Held as an int so that numbers outside the enum, such as 8 or -1, fall through the switch and
  // are logged as they are.
  const int op = condition.operator_();
  switch (op) {
    case config::OPERATOR_EQUAL:
      return *value == threshold;
    case config::OPERATOR_NOT_EQUAL:
      return *value != threshold;
    case config::OPERATOR_LESS:
      return *value < threshold;
    case config::OPERATOR_LESS_EQUAL:
      return *value <= threshold;
    case config::OPERATOR_GREATER:
      return *value > threshold;
    case config::OPERATOR_GREATER_EQUAL:
      return *value >= threshold;
  }
  LOG(ERROR) << "operator invalid for floats: " << op;
  return std::nullopt;
}

std::optional<bool> BoolInput::Evaluate(
    const config::InputCondition& condition) const {
  // Checked before the operator, so an input without a value stays silent even for an operator
  // that does not fit.
  const std::optional<bool> value = GetValue();
  if (!value) return std::nullopt;
  const int op = condition.operator_();
  switch (op) {
    case config::OPERATOR_IS_TRUE:
      return *value;
    case config::OPERATOR_IS_FALSE:
      return !*value;
  }
  LOG(ERROR) << "operator invalid for bools: " << op;
  return std::nullopt;
}

}  // namespace ondrel
