/*
 * Turns a configuration into named inputs and states, then moves between the states as inputs
 * report. Transitions and the approaching-shutdown condition go through one evaluator with three
 * outcomes: true, false and no value. It looks inputs up by name on each evaluation, overrides
 * first, so an override takes effect without touching any condition. Float values are also kept in
 * readings_, a separate record that feeds the manager's delegate and that conditions do not
 * consult.
 */
#include "iot_services/power/power_state_machine.h"

#include <utility>

#include "base/logging.h"
#include "iot_services/power/inputs/battery_sensors.h"
#include "iot_services/power/inputs/linear_correlation_sensor.h"
#include "iot_services/power/inputs/low_battery_mode_sensor.h"
#include "iot_services/power/inputs/sys_file_temperature_sensor.h"
#include "iot_services/power/power_manager.h"

namespace ondrel {

namespace config = iot::power::config;

namespace {

// Matched exactly against the configured input name. A float input under any other name is
// recorded in readings_ but not forwarded to the delegate.
constexpr char kBatteryTemperatureInput[] = "battery";
constexpr char kShortCircuitTemperatureInput[] = "pogo";

}  // namespace

PowerStateMachine::PowerStateMachine(const config::StateMachine& config,
                                     PowerManager* manager,
                                     ExternalConnector* connector)
    : name_(config.name()), manager_(manager) {
  Load(config, connector);
}

PowerStateMachine::~PowerStateMachine() = default;

// Both early returns keep the inputs built so far and leave current_state_ empty. With no states
// loaded, Update() then finds nothing to do, while float readings are still recorded and
// forwarded.
void PowerStateMachine::Load(const config::StateMachine& config,
                             ExternalConnector* connector) {
  const config::Inputs& inputs = config.inputs();
  for (const auto& sensor : inputs.sys_file_temperature_sensors()) {
    AddInput(sensor.name(),
             std::make_unique<SysFileTemperatureSensor>(sensor, this));
  }
  if (inputs.has_battery_level_sensor()) {
    const auto& sensor = inputs.battery_level_sensor();
    AddInput(sensor.name(),
             std::make_unique<BatteryLevelSensor>(
                 sensor, this, GetBatteryServiceClient(connector)));
  }
  if (inputs.has_battery_temperature_sensor()) {
    const auto& sensor = inputs.battery_temperature_sensor();
    AddInput(sensor.name(),
             std::make_unique<BatteryTemperatureSensor>(
                 sensor, this, GetBatteryServiceClient(connector)));
  }
  if (inputs.has_battery_remaining_runtime_sensor()) {
    const auto& sensor = inputs.battery_remaining_runtime_sensor();
    AddInput(sensor.name(),
             std::make_unique<BatteryRemainingRuntimeSensor>(
                 sensor, this, GetBatteryServiceClient(connector)));
  }
  if (inputs.has_low_battery_mode_sensor()) {
    const auto& sensor = inputs.low_battery_mode_sensor();
    AddInput(sensor.name(),
             std::make_unique<LowBatteryModeSensor>(sensor, this, connector));
  }
  for (const auto& sensor : inputs.linear_correlation_sensors()) {
    AddInput(sensor.name(),
             std::make_unique<LinearCorrelationSensor>(sensor, this));
  }
  for (const auto& sensor : inputs.virtual_sensors()) {
    if (sensor.has_float_value()) {
      AddInput(sensor.name(), std::make_unique<FloatVirtualSensor>(
                                  sensor.name(), this, sensor.float_value()));
    } else if (sensor.has_bool_value()) {
      // Unlike the float constant, this one gets neither a name nor an observer, so it cannot
      // report to the machine. It is only read when a condition is evaluated.
      AddInput(sensor.name(),
               std::make_unique<BoolVirtualSensor>(sensor.bool_value()));
    } else {
      LOG(ERROR) << "Virtual senosr value is not specified.";
      return;
    }
  }
  if (inputs.has_chime_battery_active_sensor()) {
    const auto& sensor = inputs.chime_battery_active_sensor();
    if (!chime_battery_client_) {
      chime_battery_client_ =
          std::make_unique<ChimeBatteryServiceClient>(connector);
    }
    AddInput(sensor.name(), std::make_unique<ChimeBatteryActiveSensor>(
                                chime_battery_client_.get(), this));
  }
  // Set after the inputs are built, so their first reports do not evaluate it. The first
  // evaluation comes with the next float report.
  if (config.has_approaching_shutdown_condition())
    approaching_shutdown_condition_ = config.approaching_shutdown_condition();
  if (config.states().empty()) {
    LOG(ERROR) << "Require 1 or more state in state machine \"" << name_
               << "\"";
    return;
  }
  for (const config::State& state : config.states())
    states_[state.name()] = state;
  // The start state is entered without evaluating its transitions or telling the manager. They are
  // first looked at on the next Update().
  current_state_ = config.states(0).name();
}

void PowerStateMachine::AddInput(const std::string& name,
                                 std::unique_ptr<StateMachineInput> input) {
  // A later input of the same name replaces the earlier one.
  inputs_[name] = std::move(input);
}

// Created on first use and shared by the battery sensors, which hold the raw pointer.
// battery_client_ is declared before inputs_, so it is destroyed after them; keep that order.
BatteryServiceClient* PowerStateMachine::GetBatteryServiceClient(
    ExternalConnector* connector) {
  if (!battery_client_)
    battery_client_ = std::make_unique<BatteryServiceClient>(connector);
  return battery_client_.get();
}

// Takes at most one step: if the new state has a transition that already holds, it waits for the
// next call. The state is stored before the manager is called, so a mode computed from
// current_state() sees the new one.
void PowerStateMachine::Update() {
  const std::string next = NextState();
  if (next == current_state_) return;
  LOG(INFO) << "Transitioning from " << current_state_ << " to " << next;
  current_state_ = next;
  manager_->UpdateMode();
}

// A condition without a value counts as not holding. A transition back to the current state still
// ends the search, so it blocks those listed after it. A current state that is not configured has
// no transitions and is kept.
std::string PowerStateMachine::NextState() const {
  auto state = states_.find(current_state_);
  if (state == states_.end()) return current_state_;
  for (const config::Transition& transition : state->second.transitions()) {
    if (EvaluateCondition(transition.condition()) == true)
      return transition.next_state();
  }
  return current_state_;
}

void PowerStateMachine::OnFloatInputChanged(const std::string& name,
                                            float value) {
  // While an override is in place, the real reading is not kept.
  if (!float_overrides_.contains(name)) readings_[name] = value;
  // Forwards the stored reading, not |value|. With an override of 65 in place, a real report of 20
  // leaves 65 stored and sends 65 again.
  auto reading = readings_.find(name);
  if (reading != readings_.end()) {
    if (name == kBatteryTemperatureInput)
      manager_->delegate()->OnBatteryTemperature(reading->second);
    else if (name == kShortCircuitTemperatureInput)
      manager_->delegate()->OnShortCircuitTemperature(reading->second);
  }
  if (!approaching_shutdown_condition_) return;
  // No value compares unequal to true, so it counts as not approaching.
  const bool approaching =
      EvaluateCondition(*approaching_shutdown_condition_) == true;
  if (approaching == approaching_shutdown_) return;
  approaching_shutdown_ = approaching;
  manager_->UpdateMode();
}

// Stores even while an override exists, which OnFloatInputChanged() alone would refuse. This is
// how an override's own value gets into readings_.
void PowerStateMachine::OnFloatInput(const std::string& name, float value) {
  readings_[name] = value;
  OnFloatInputChanged(name, value);
}

bool PowerStateMachine::MockFloatInput(const std::string& name,
                                       std::optional<float> value) {
  if (!inputs_.contains(name)) {
    LOG(ERROR) << "No input named " << name << " in state machine \"" << name_
               << "\"";
    return false;
  }
  if (value) {
    auto existing = float_overrides_.find(name);
    if (existing != float_overrides_.end()) {
      existing->second->SetValue(*value);
    } else {
      // Reported once it is in place, so that the approaching-shutdown
      // condition evaluated on the report already sees it.
      float_overrides_[name] = std::make_unique<FloatVirtualSensor>(
          name, this, *value, FloatVirtualSensor::Report::kLater);
      OnFloatInput(name, *value);
    }
  } else {
    // Conditions see the real input again at once, but readings_ keeps the override's value until
    // that input next reports.
    float_overrides_.erase(name);
  }
  Update();
  return true;
}

// Works on conditions only: nothing goes into readings_ or to the delegate, and the Update() at
// the end is what lets a transition react.
bool PowerStateMachine::MockBoolInput(const std::string& name,
                                      std::optional<bool> value) {
  if (!inputs_.contains(name)) {
    LOG(ERROR) << "No input named " << name << " in state machine" << name_;
    return false;
  }
  if (value) {
    auto existing = bool_overrides_.find(name);
    if (existing != bool_overrides_.end())
      existing->second->SetValue(*value);
    else
      bool_overrides_[name] = std::make_unique<BoolVirtualSensor>(*value);
  } else {
    bool_overrides_.erase(name);
  }
  Update();
  return true;
}

// If a name has both a float and a bool override, the float one wins. The pointer belongs to the
// map it came from, so use it before overrides change.
const StateMachineInput* PowerStateMachine::FindInput(
    const std::string& name) const {
  if (auto it = float_overrides_.find(name); it != float_overrides_.end())
    return it->second.get();
  if (auto it = bool_overrides_.find(name); it != bool_overrides_.end())
    return it->second.get();
  if (auto it = inputs_.find(name); it != inputs_.end())
    return it->second.get();
  return nullptr;
}

std::optional<bool> PowerStateMachine::EvaluateCondition(
    const config::Condition& condition) const {
  switch (condition.condition_case()) {
    case config::Condition::kAnyOf:
      for (const config::Condition& child : condition.any_of().conditions()) {
        const std::optional<bool> result = EvaluateCondition(child);
        // Stops at the first child that is true or has no value, so order matters: {no value,
        // true} gives no value, {true, no value} gives true.
        if (!result || *result) return result;
      }
      return false;
    case config::Condition::kAllOf:
      for (const config::Condition& child : condition.all_of().conditions()) {
        const std::optional<bool> result = EvaluateCondition(child);
        // The mirror image: {false, no value} gives false without looking at the second child,
        // {true, no value} gives no value.
        if (!result || !*result) return result;
      }
      return true;
    case config::Condition::kInputCondition: {
      const config::InputCondition& input_condition =
          condition.input_condition();
      const StateMachineInput* input = FindInput(input_condition.input());
      if (!input) {
        LOG(ERROR) << "Could not find input " << input_condition.input();
        return std::nullopt;
      }
      return input->Evaluate(input_condition);
    }
    case config::Condition::CONDITION_NOT_SET:
      break;
  }
  LOG(ERROR) << "Condition not set";
  return std::nullopt;
}

}  // namespace ondrel
