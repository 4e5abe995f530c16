// One state machine: its conditions, its overrides, and what it keeps of a
// configuration with faults.

#include "iot_services/power/power_state_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "iot_services/power/power_manager.h"
#include "iot_services/power/power_test_support.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;

// |op| is a plain int so that a test can pass a number the enum does not name, such as 9. The
// threshold is set for bool operators too.
config::Condition Input(const std::string& name, int op, float threshold = 0) {
  config::Condition condition;
  auto* input = condition.mutable_input_condition();
  input->set_input(name);
  input->set_operator_(static_cast<config::ConditionOperator>(op));
  input->set_threshold(threshold);
  return condition;
}

// mutable_any_of() selects the kind even when |children| is empty, so AnyOf({}) is an empty any-of
// and not a condition without a kind. The children keep their order, which decides where
// evaluation stops.
config::Condition AnyOf(std::vector<config::Condition> children) {
  config::Condition condition;
  auto* any_of = condition.mutable_any_of();
  for (auto& child : children) *any_of->add_conditions() = child;
  return condition;
}

// As with AnyOf(), an empty list still selects the kind; the machine evaluates it to true.
config::Condition AllOf(std::vector<config::Condition> children) {
  config::Condition condition;
  auto* all_of = condition.mutable_all_of();
  for (auto& child : children) *all_of->add_conditions() = child;
  return condition;
}

// Setting the value is what makes the sensor loadable: one with only a name ends the loading of
// its machine.
void AddFloat(config::StateMachine* machine, const std::string& name,
              float value) {
  auto* sensor = machine->mutable_inputs()->add_virtual_sensors();
  sensor->set_name(name);
  sensor->set_float_value(value);
}

void AddBool(config::StateMachine* machine, const std::string& name,
             bool value) {
  auto* sensor = machine->mutable_inputs()->add_virtual_sensors();
  sensor->set_name(name);
  sensor->set_bool_value(value);
}

// The returned state belongs to |machine|. The first state added is the one the machine starts in.
config::State* AddState(config::StateMachine* machine,
                        const std::string& name) {
  auto* state = machine->add_states();
  state->set_name(name);
  return state;
}

// Transitions are tried in the order they are added here.
void AddTransition(config::State* state, const std::string& next,
                   const config::Condition& condition) {
  auto* transition = state->add_transitions();
  transition->set_next_state(next);
  *transition->mutable_condition() = condition;
}

// Calling mutable_terminal() is enough to select that kind of condition; it needs no content. Each
// call adds a separate mode map with a single entry.
void AddTerminalMode(config::PowerManagerConfig* config, int mode) {
  auto* entry = config->add_mode_maps()->add_entries();
  entry->mutable_condition()->mutable_terminal();
  entry->set_mode(static_cast<config::PowerMode>(mode));
}

// Builds a real manager and reaches the machines through it. delegate_ is declared before the
// manager, which is given its address, so it is destroyed after it.
class PowerStateMachineTest : public testing::Test,
                              public PowerTestEnvironment {
 protected:
  // Inputs report while the manager is being built, so the delegate may hold calls when this
  // returns. A test that checks loading errors has to start its log capture first.
  void Create(const config::PowerManagerConfig& config) {
    manager_under_test_ = std::make_unique<PowerManager>(
        config, &delegate_, connector_.get(), /*build_type=*/1, std::nullopt);
  }
  // Gives read access only; tests change a machine through the manager's Mock calls.
  const PowerStateMachine* Machine(const std::string& name) {
    return manager_under_test_->GetStateMachine(name);
  }

  RecordingDelegate delegate_;
  std::unique_ptr<PowerManager> manager_under_test_;
};

// Evaluates conditions directly against fixed inputs. The single state has no transitions, so
// nothing moves while the table runs.
TEST_F(PowerStateMachineTest, ConditionMatrix) {
  config::PowerManagerConfig config;
  auto* machine = config.add_state_machines();
  machine->set_name("m");
  AddFloat(machine, "t", 30);
  AddFloat(machine, "nan", std::numeric_limits<float>::quiet_NaN());
  AddBool(machine, "yes", true);
  AddBool(machine, "no", false);
  // Has no value until the connectivity manager says so.
  machine->mutable_inputs()->mutable_low_battery_mode_sensor()->set_name(
      "none");
  // Without a state, loading would end with an error.
  AddState(machine, "only");
  Create(config);

  using config::ConditionOperator;
  // With t at 30, 30 < 40 holds and 30 > 40 does not. These two serve as the known true and false
  // children in the rows below.
  const config::Condition t_true = Input("t", config::OPERATOR_LESS, 40);
  const config::Condition t_false = Input("t", config::OPERATOR_GREATER, 40);
  const config::Condition none = Input("none", config::OPERATOR_IS_TRUE);
  const config::Condition missing = Input("x", config::OPERATOR_IS_TRUE);
  // A result of std::nullopt means no value, which the rows keep apart from false. The mixed
  // any-of and all-of rows swap the children's order to show that the first deciding child wins.
  const struct {
    const char* name;
    config::Condition condition;
    std::optional<bool> result;
    const char* logged;  // An ERROR it must log, or "".
  } cases[] = {
      {"30 < 30", Input("t", config::OPERATOR_LESS, 30), false, ""},
      {"30 <= 30", Input("t", config::OPERATOR_LESS_EQUAL, 30), true, ""},
      {"30 >= 30", Input("t", config::OPERATOR_GREATER_EQUAL, 30), true, ""},
      {"30 == 30", Input("t", config::OPERATOR_EQUAL, 30), true, ""},
      {"30 != 30", Input("t", config::OPERATOR_NOT_EQUAL, 30), false, ""},
      {"30 > 29.5", Input("t", config::OPERATOR_GREATER, 29.5), true, ""},
      {"NaN == 0", Input("nan", config::OPERATOR_EQUAL, 0), false, ""},
      {"NaN != 0", Input("nan", config::OPERATOR_NOT_EQUAL, 0), true, ""},
      {"NaN < 0", Input("nan", config::OPERATOR_LESS, 0), false, ""},
      {"NaN >= 0", Input("nan", config::OPERATOR_GREATER_EQUAL, 0), false, ""},
      {"true is true", Input("yes", config::OPERATOR_IS_TRUE), true, ""},
      {"true is false", Input("yes", config::OPERATOR_IS_FALSE), false, ""},
      {"false is false", Input("no", config::OPERATOR_IS_FALSE), true, ""},
      {"float is true", Input("t", config::OPERATOR_IS_TRUE), std::nullopt,
       "operator invalid for floats: 0"},
      {"bool < 1", Input("yes", config::OPERATOR_LESS, 1), std::nullopt,
       "operator invalid for bools: 4"},
      {"operator 9", Input("t", 9), std::nullopt,
       "operator invalid for floats: 9"},
      {"no value yet", none, std::nullopt, ""},
      {"missing input", missing, std::nullopt, "Could not find input x"},
      {"no kind", config::Condition(), std::nullopt, "Condition not set"},
      {"any of: no value first decides", AnyOf({none, t_true}), std::nullopt,
       ""},
      {"any of: false, true", AnyOf({t_false, t_true}), true, ""},
      {"any of: true before no value", AnyOf({t_true, none}), true, ""},
      {"any of: all false", AnyOf({t_false, t_false}), false, ""},
      {"any of: empty", AnyOf({}), false, ""},
      {"all of: false before missing", AllOf({t_false, missing}), false, ""},
      {"all of: true, no value", AllOf({t_true, none}), std::nullopt, ""},
      {"all of: all true", AllOf({t_true, t_true}), true, ""},
      {"all of: empty", AllOf({}), true, ""},
      {"nested", AllOf({AnyOf({t_false, t_true}), Input("no", 1)}), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each row, so that an error logged by one cannot satisfy another.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(Machine("m")->EvaluateCondition(c.condition), c.result);
    if (*c.logged) {
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.logged));
    } else {
      // This matters most for "all of: false before missing": the false child must end the
      // evaluation before x is looked up. If it did not, the lookup would log this error.
      EXPECT_EQ(log.CountContaining("Could not find input"), 0u);
    }
  }
}

// Follows one machine through setting, changing and removing overrides. The thresholds differ on
// purpose: the transition needs battery at 50 or more, approaching shutdown needs 60 or more, so
// 65 meets both and 55 only the first.
TEST_F(PowerStateMachineTest, OverridesShadowTheirInputs) {
  config::PowerManagerConfig config;
  auto* machine = config.add_state_machines();
  machine->set_name("m");
  AddFloat(machine, "battery", 20);
  AddBool(machine, "flag", false);
  *machine->mutable_approaching_shutdown_condition() =
      Input("battery", config::OPERATOR_GREATER_EQUAL, 60);
  auto* low = AddState(machine, "low");
  AddTransition(low, "high",
                AllOf({Input("battery", config::OPERATOR_GREATER_EQUAL, 50),
                       Input("flag", config::OPERATOR_IS_TRUE)}));
  AddState(machine, "high");
  AddTerminalMode(&config, 1);
  Create(config);
  // Drops what was recorded during construction, such as the configured battery value of 20, so
  // that later checks see only the effects of overrides.
  delegate_.Take();

  base::test::ScopedLogCapture log;
  // A float override reports at once, counts in the approaching-shutdown
  // condition at once, and wins over the input in conditions.
  EXPECT_TRUE(manager_under_test_->MockFloatInput("m", "battery", 65.0f));
  // The temperature comes first because the machine forwards a reading before it evaluates the
  // approaching-shutdown condition. Here 65 >= 60 turns that condition true.
  EXPECT_EQ(delegate_.Take(),
            (std::vector<std::string>{"battery 65", "approaching 1"}));
  EXPECT_EQ(Machine("m")->readings().at("battery"), 65.0f);
  // 65 >= 50 holds, but flag is still false, so the all-of condition fails.
  EXPECT_EQ(Machine("m")->current_state(), "low");
  // The bool override completes the transition's condition: taken at once.
  EXPECT_TRUE(manager_under_test_->MockBoolInput("m", "flag", true));
  EXPECT_EQ(Machine("m")->current_state(), "high");
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO, "Transitioning from low to high"));
  // A new value for the existing override.
  EXPECT_TRUE(manager_under_test_->MockFloatInput("m", "battery", 55.0f));
  // 55 is below 60, which clears approaching shutdown. The state remains "high", as that state has
  // no transitions.
  EXPECT_EQ(delegate_.Take(),
            (std::vector<std::string>{"battery 55", "approaching 0"}));
  // Taken away: the reading stays until the input reports again.
  EXPECT_TRUE(
      manager_under_test_->MockFloatInput("m", "battery", std::nullopt));
  EXPECT_EQ(Machine("m")->readings().at("battery"), 55.0f);
  // Removing an override reports nothing by itself, so the delegate hears of no change.
  EXPECT_TRUE(delegate_.Take().empty());
  EXPECT_TRUE(manager_under_test_->MockBoolInput("m", "flag", std::nullopt));
  // With the override gone, the configured false is read again. Operator 0 is the number that the
  // matrix test sees logged for OPERATOR_IS_TRUE.
  EXPECT_EQ(Machine("m")->EvaluateCondition(Input("flag", 0)), false);
}

// An override needs both a known machine and a known input. Each refusal returns false and logs an
// ERROR naming what was not found.
TEST_F(PowerStateMachineTest, OverridesOfUnknownNamesAreRefused) {
  config::PowerManagerConfig config;
  auto* machine = config.add_state_machines();
  machine->set_name("m");
  AddFloat(machine, "t", 1);
  AddState(machine, "only");
  Create(config);
  // |is_float| picks which of the two Mock calls a row makes.
  const struct {
    const char* name;
    bool is_float;
    const char* machine;
    const char* input;
    const char* logged;
  } cases[] = {
      {"float, unknown machine", true, "n", "t",
       "Could not find state machine n"},
      {"bool, unknown machine", false, "n", "t",
       "Could not find state machine n"},
      {"float, unknown input", true, "m", "u",
       "No input named u in state machine \"m\""},
      {"bool, unknown input", false, "m", "u",
       "No input named u in state machinem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    const bool result =
        c.is_float
            ? manager_under_test_->MockFloatInput(c.machine, c.input, 2.0f)
            : manager_under_test_->MockBoolInput(c.machine, c.input, true);
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.logged));
  }
  // Only configured inputs can be shadowed: an override does not make a
  // name known to the other family.
  ASSERT_TRUE(manager_under_test_->MockFloatInput("m", "t", 5.0f));
  EXPECT_FALSE(manager_under_test_->MockBoolInput("m", "u", true));
}

// Loads several faulty machines in one configuration, which also shows that a fault in one does
// not stop the others from loading.
TEST_F(PowerStateMachineTest, FaultyConfigurationsKeepWhatCameFirst) {
  // Started before Create() because the errors are logged while the machines are built.
  base::test::ScopedLogCapture log;
  config::PowerManagerConfig config;
  // Two machines of one name: the first stays.
  auto* first = config.add_state_machines();
  first->set_name("dup");
  // The values 1 and 2 tell the two machines apart, as do their state names.
  AddFloat(first, "which", 1);
  AddState(first, "first");
  auto* second = config.add_state_machines();
  second->set_name("dup");
  AddFloat(second, "which", 2);
  AddState(second, "second");
  // Two inputs and two states of one name: the last wins.
  auto* repeated = config.add_state_machines();
  repeated->set_name("repeated");
  AddFloat(repeated, "x", 1);
  AddFloat(repeated, "x", 2);
  auto* start = AddState(repeated, "start");
  // Belongs to the first "start", which the second replaces. If both were kept, this one would be
  // tried first and lead to "never".
  AddTransition(start, "never", Input("x", config::OPERATOR_EQUAL, 2));
  auto* start_again = AddState(repeated, "start");
  AddTransition(start_again, "later", Input("x", config::OPERATOR_EQUAL, 2));
  // A constant without a value ends loading: the later input, the
  // approaching-shutdown condition and the states are not loaded.
  auto* cut = config.add_state_machines();
  cut->set_name("cut");
  AddFloat(cut, "before", 1);
  // Has a name but neither a float nor a bool value.
  cut->mutable_inputs()->add_virtual_sensors()->set_name("valueless");
  cut->mutable_inputs()->mutable_chime_battery_active_sensor()->set_name(
      "chime");
  *cut->mutable_approaching_shutdown_condition() = AllOf({});
  AddState(cut, "never loaded");
  // No states: the inputs stay active, nothing transitions.
  auto* stateless = config.add_state_machines();
  stateless->set_name("stateless");
  AddFloat(stateless, "pogo", 33);
  Create(config);

  EXPECT_EQ(Machine("dup")->current_state(), "first");
  EXPECT_EQ(Machine("dup")->readings().at("which"), 1.0f);
  EXPECT_EQ(Machine("repeated")->readings().at("x"), 2.0f);
  EXPECT_EQ(Machine("repeated")->EvaluateCondition(Input("x", 2, 2)), true);
  // The transition's condition already holds, as the line above shows, but the states were loaded
  // after the inputs reported, so nothing has evaluated it yet.
  EXPECT_EQ(Machine("repeated")->current_state(), "start");
  // Overrides x with the value it already has. The point is the evaluation that follows, which
  // takes the transition of the second "start".
  ASSERT_TRUE(manager_under_test_->MockFloatInput("repeated", "x", 2.0f));
  EXPECT_EQ(Machine("repeated")->current_state(), "later");
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Virtual senosr value is not specified."));
  EXPECT_EQ(Machine("cut")->current_state(), "");
  EXPECT_FALSE(Machine("cut")->approaching_shutdown());
  // Built before the valueless constant, so its reading is kept.
  EXPECT_EQ(Machine("cut")->readings().at("before"), 1.0f);
  // No value rather than false, because the input was never created.
  EXPECT_EQ(Machine("cut")->EvaluateCondition(Input("chime", 0)), std::nullopt);
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_ERROR, "Could not find input chime"));
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_ERROR,
                   "Require 1 or more state in state machine \"stateless\""));
  EXPECT_EQ(Machine("stateless")->current_state(), "");
  // The stateless machine's "pogo" is still forwarded.
  EXPECT_EQ(delegate_.calls.front(), "pogo 33");
}

// Moves the machine into a state the configuration does not define. Such a state has no
// transitions to evaluate, so no later input can lead out of it.
TEST_F(PowerStateMachineTest, NextStateThatIsNotConfiguredIsATrap) {
  config::PowerManagerConfig config;
  auto* machine = config.add_state_machines();
  machine->set_name("m");
  AddFloat(machine, "t", 1);
  auto* start = AddState(machine, "start");
  AddTransition(start, "nowhere", Input("t", config::OPERATOR_GREATER, 0));
  Create(config);
  // 2 > 0 holds, so the transition is taken even though "nowhere" is not a configured state.
  ASSERT_TRUE(manager_under_test_->MockFloatInput("m", "t", 2.0f));
  EXPECT_EQ(Machine("m")->current_state(), "nowhere");
  // The condition would now be false, but it belongs to "start" and is no longer evaluated.
  ASSERT_TRUE(manager_under_test_->MockFloatInput("m", "t", -2.0f));
  EXPECT_EQ(Machine("m")->current_state(), "nowhere");
}

}  // namespace
}  // namespace ondrel
