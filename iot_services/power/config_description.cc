/*
 * Turns a power manager configuration into indented plain text: first the state machines with
 * their inputs, states and transitions, then the entries of the mode map. A single Describer
 * writes everything to one string stream. Conditions are nested, so they are printed by recursion,
 * with the depth passed along to set the indentation. Conditions of state machines and of the mode
 * map are different types that share the code for their "Any of" and "All of" lists.
 */
#include "iot_services/power/config_description.h"

#include <sstream>
#include <string>

#include "base/logging.h"
#include "iot_services/power/power_utils.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;

// The description is plain text written with the stream's default number
// formatting (at most six significant digits), one item a line.
class Describer {
 public:
  // The stream is never cleared, so a Describer serves for one call; a second would return the
  // first text again in front of its own.
  std::string Describe(const config::PowerManagerConfig& power_config) {
    out_ << "\n== State Machines ==\n";
    for (const config::StateMachine& machine : power_config.state_machines())
      StateMachine(machine);
    out_ << "\n== Mode Map ==\n";
    // Only the first mode map is described. The check is needed because indexing an empty repeated
    // field is not allowed; the heading is written either way.
    if (power_config.mode_maps_size() > 0) {
      for (const config::ModeMapEntry& entry :
           power_config.mode_maps(0).entries()) {
        ModeMapEntry(entry);
      }
    }
    return out_.str();
  }

 private:
  // Writes two spaces for each level, so depth 2 gives four, and returns the stream for the caller
  // to finish the line.
  std::ostream& Line(int depth) {
    out_ << std::string(2 * depth, ' ');
    return out_;
  }

  void StateMachine(const config::StateMachine& machine) {
    out_ << "State machine name: '" << machine.name() << "'\n";
    out_ << "Inputs:\n";
    const config::Inputs& inputs = machine.inputs();
    for (const config::SysFileTemperatureSensor& sensor :
         inputs.sys_file_temperature_sensors()) {
      FileSensor(sensor, 1);
    }
    // Single sensors are message fields, and reading an unset one yields an empty default. Without
    // the has_ checks, absent sensors would be listed with an empty name.
    if (inputs.has_battery_level_sensor()) {
      out_ << "  Battery level input: '" << inputs.battery_level_sensor().name()
           << "'\n";
    }
    if (inputs.has_battery_temperature_sensor()) {
      out_ << "  Battery temperature input: '"
           << inputs.battery_temperature_sensor().name() << "'\n";
    }
    if (inputs.has_battery_remaining_runtime_sensor()) {
      out_ << "  Battery remaining runtime input: '"
           << inputs.battery_remaining_runtime_sensor().name() << "'\n";
    }
    if (inputs.has_low_battery_mode_sensor()) {
      out_ << "  Low battery mode sensor: '"
           << inputs.low_battery_mode_sensor().name() << "'\n";
    }
    for (const config::LinearCorrelationSensor& sensor :
         inputs.linear_correlation_sensors()) {
      out_ << "  Linear correlation input: '" << sensor.name() << "'\n";
      for (const config::CorrelatedInput& input : sensor.correlated_inputs()) {
        out_ << "    Coefficient: " << input.coefficient() << "\n";
        // Depth 2 lines the sensor up with the coefficient above it, both four spaces in.
        FileSensor(input.sensor(), 2);
      }
    }
    for (const config::VirtualSensor& sensor : inputs.virtual_sensors())
      VirtualSensor(sensor);
    if (inputs.has_chime_battery_active_sensor()) {
      out_ << "  Chime battery active sensor: '"
           << inputs.chime_battery_active_sensor().name() << "'\n";
    }
    out_ << "States:\n";
    for (const config::State& state : machine.states()) {
      out_ << "  State: '" << state.name() << "'\n";
      out_ << "    Transitions:\n";
      for (const config::Transition& transition : state.transitions()) {
        out_ << "      '" << state.name() << "' -> '" << transition.next_state()
             << "'\n";
        // Depth 4 is eight spaces, one level below the transition line, which has six.
        Condition(transition.condition(), 4);
      }
    }
    if (machine.has_approaching_shutdown_condition()) {
      out_ << "Approaching shutdown condition:\n";
      Condition(machine.approaching_shutdown_condition(), 1);
    } else {
      // Written out, so that a reader can tell a machine without this condition from an incomplete
      // description.
      out_ << "No approaching shutdown condition found\n";
    }
  }

  // Used for sensors of the machine itself at depth 1 and for those within a linear correlation at
  // depth 2. The details carry two more spaces than the heading: at depth 1 the name is two in and
  // the path four.
  void FileSensor(const config::SysFileTemperatureSensor& sensor, int depth) {
    Line(depth) << "File sensor input: '" << sensor.name() << "'\n";
    Line(depth) << "  Path: '" << sensor.path() << "'\n";
    Line(depth) << "  Polling interval (ms): " << sensor.polling_interval_ms()
                << "\n";
    // Zero is what an unset number reads as, so it is taken to mean that no factor was given.
    // Other factors are rounded to six significant digits: 0.1234567 is shown as 0.123457.
    if (sensor.scaling_factor() == 0)
      Line(depth) << "  No scaling factor specified\n";
    else
      Line(depth) << "  Scaling factor: " << sensor.scaling_factor() << "\n";
  }

  void VirtualSensor(const config::VirtualSensor& sensor) {
    out_ << "  Virtual sensor input: '" << sensor.name() << "'\n";
    switch (sensor.value_case()) {
      case config::VirtualSensor::kFloatValue:
        out_ << "    Type: float constant\n";
        out_ << "    Value: " << sensor.float_value() << "\n";
        break;
      case config::VirtualSensor::kBoolValue:
        out_ << "    Type: bool constant\n";
        // Spelled out, because a stream prints a bool as 1 or 0 by default.
        out_ << "    Value: " << (sensor.bool_value() ? "true" : "false")
             << "\n";
        break;
      case config::VirtualSensor::VALUE_NOT_SET:
        out_ << "    Type: unknown\n";
        out_ << "    Value: not specified\n";
        break;
    }
  }

  // Lists call back into this method one level deeper through Children and Child, until a
  // comparison with a threshold ends the recursion. At depth 1, an "Any of" with one comparison
  // gives the opening line two spaces in, the comparison four in and the closing brace two in.
  void Condition(const config::Condition& condition, int depth) {
    switch (condition.condition_case()) {
      case config::Condition::kAnyOf:
        Children("Any of {", condition.any_of().conditions(), depth);
        break;
      case config::Condition::kAllOf:
        Children("All of {", condition.all_of().conditions(), depth);
        break;
      case config::Condition::kInputCondition: {
        const config::InputCondition& input = condition.input_condition();
        // The accessor ends in an underscore because operator is a C++ keyword.
        Line(depth) << "'" << input.input() << "' "
                    << OperatorToString(input.operator_()) << " "
                    << input.threshold() << "\n";
        break;
      }
      case config::Condition::CONDITION_NOT_SET:
        // Goes to the log only: the text gets no line, so a list with an unset child looks one
        // item shorter than it is.
        LOG(ERROR) << "Condition not set";
        break;
    }
  }

  void ModeMapEntry(const config::ModeMapEntry& entry) {
    out_ << "Mode map entry:\n";
    // Starts at depth 1, level with the output mode and the reason that follow.
    ModeMapCondition(entry.condition(), 1);
    out_ << "  Output mode: " << ModeDisplayName(entry.mode()) << "\n";
    out_ << "  Mode reason: " << ModeReasonName(entry.reason()) << "\n";
  }

  // Works like Condition, but its recursion ends at a state machine check or at a terminal
  // condition.
  void ModeMapCondition(const config::ModeMapCondition& condition, int depth) {
    switch (condition.condition_case()) {
      case config::ModeMapCondition::kAnyOf:
        Children("Any of {", condition.any_of().conditions(), depth);
        break;
      case config::ModeMapCondition::kAllOf:
        Children("All of {", condition.all_of().conditions(), depth);
        break;
      case config::ModeMapCondition::kStateMachine: {
        const config::StateMachineCondition& machine =
            condition.state_machine();
        Line(depth) << "'" << machine.state_machine_name() << "' in :\n";
        // The states are written at the same depth as the line naming the machine, not one deeper.
        // With no valid states, that line stands alone.
        for (const std::string& state : machine.valid_state_machine_states())
          Line(depth) << "'" << state << "'\n";
        break;
      }
      case config::ModeMapCondition::kTerminal:
        Line(depth) << "Always\n";
        break;
      case config::ModeMapCondition::CONDITION_NOT_SET:
        LOG(ERROR) << "Condition not set!";
        break;
    }
  }

  // A template because the two kinds of condition come in different repeated field types. The
  // children go one level deeper and the brace returns to the level of the opening; an empty list
  // gives just those two lines.
  template <typename Conditions>
  void Children(const char* opening, const Conditions& children, int depth) {
    Line(depth) << opening << "\n";
    for (const auto& child : children) Child(child, depth + 1);
    Line(depth) << "}\n";
  }

  // These two overloads let Children call one name for both kinds of condition; the element type
  // picks the method to go on with.
  void Child(const config::Condition& child, int depth) {
    Condition(child, depth);
  }
  void Child(const config::ModeMapCondition& child, int depth) {
    ModeMapCondition(child, depth);
  }

  std::ostringstream out_;
};

}  // namespace

// Uses a new Describer each time, so no text carries over between calls.
std::string DescribeConfig(const config::PowerManagerConfig& power_config) {
  return Describer().Describe(power_config);
}

}  // namespace ondrel
