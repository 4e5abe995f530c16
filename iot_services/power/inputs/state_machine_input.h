// The inputs of a power state machine: each holds one current value (a
// number or a truth value), keeps it up to date from its source, tells its
// observer when it changes, and answers whether a configured condition
// holds for it.
//
// Inputs report to their observer from their constructors too (a file
// sensor reads its file at once, a constant announces itself), so an
// observer must be ready to take calls before its own construction ends:
// whatever it touches in them has to be built before it builds its inputs.

#ifndef IOT_SERVICES_POWER_INPUTS_STATE_MACHINE_INPUT_H_
#define IOT_SERVICES_POWER_INPUTS_STATE_MACHINE_INPUT_H_

#include <optional>
#include <string>

#include "protos/power_manager_config.pb.h"

namespace ondrel {

class InputObserver {
 public:
  virtual ~InputObserver() = default;
  // Re-evaluate: some input changed.
  virtual void Update() = 0;
  // The float input |name| has a new reading.
  virtual void OnFloatInputChanged(const std::string& name, float value) = 0;
  // The float value |name| is to be stored as it is, then handled as by
  // OnFloatInputChanged (constants and overrides report this way).
  virtual void OnFloatInput(const std::string& name, float value) = 0;
};

class StateMachineInput {
 public:
  virtual ~StateMachineInput() = default;
  // Whether |condition| holds for the current value; no result while the
  // input has no value, or for an operator that does not fit the input.
  virtual std::optional<bool> Evaluate(
      const iot::power::config::InputCondition& condition) const = 0;
};

// Inputs with a number as value; they compare it with the condition's
// threshold (==, !=, <, <=, >, >=; a NaN value is only "!=").
class FloatInput : public StateMachineInput {
 public:
  std::optional<bool> Evaluate(
      const iot::power::config::InputCondition& condition) const final;
  virtual std::optional<float> GetValue() const = 0;
};

// Inputs with a truth value; they answer "is true" and "is false".
class BoolInput : public StateMachineInput {
 public:
  std::optional<bool> Evaluate(
      const iot::power::config::InputCondition& condition) const final;
  virtual std::optional<bool> GetValue() const = 0;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_STATE_MACHINE_INPUT_H_
