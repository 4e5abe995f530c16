/*
 * Builds small configurations in memory, passes them to DescribeConfig and checks the text that
 * comes back, along with the errors logged on the way. The empty configuration is compared as a
 * whole; the other tests look up single lines through HasLine, so they leave the rest of the
 * layout open.
 */
#include "iot_services/power/config_description.h"

#include <gtest/gtest.h>

#include <string>

#include "base/test/scoped_log_capture.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;

// Matches whole lines: the newline put before the text lets its first line match, and the one
// after the line rejects a mere prefix, so "'soc' > 4" is not found in "'soc' > 45". A line
// argument may itself contain a newline, which then requires the two lines to be adjacent.
bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(ConfigDescriptionTest, EmptyConfigurationHasOnlyTheHeadings) {
  EXPECT_EQ(DescribeConfig(config::PowerManagerConfig()),
            "\n== State Machines ==\n\n== Mode Map ==\n");
}

TEST(ConfigDescriptionTest, SingleItemLines) {
  config::PowerManagerConfig power_config;
  config::StateMachine* machine = power_config.add_state_machines();
  machine->set_name("m");
  config::SysFileTemperatureSensor* scaled =
      machine->mutable_inputs()->add_sys_file_temperature_sensors();
  scaled->set_name("half");
  scaled->set_scaling_factor(0.5);
  // Leaves the factor unset, which must read differently from any number.
  machine->mutable_inputs()->add_sys_file_temperature_sensors()->set_name(
      "unscaled");
  config::Transition* transition = machine->add_states()->add_transitions();
  transition->set_next_state("hot");
  config::InputCondition* soc =
      transition->mutable_condition()->mutable_input_condition();
  soc->set_input("soc");
  soc->set_operator_(config::OPERATOR_GREATER);
  soc->set_threshold(45);

  const std::string text = DescribeConfig(power_config);
  const struct {
    const char* line;
  } lines[] = {
      {"    Scaling factor: 0.5"},
      {"    No scaling factor specified"},
      {"        'soc' > 45"},
      {"No approaching shutdown condition found"},
  };
  for (const auto& l : lines)
    EXPECT_TRUE(HasLine(text, l.line)) << l.line << "\nin:\n" << text;
}

TEST(ConfigDescriptionTest, ConditionsWithoutAKindPrintNothingAndAreLogged) {
  config::PowerManagerConfig power_config;
  config::StateMachine* machine = power_config.add_state_machines();
  machine->add_states()->add_transitions()->set_next_state("x");
  // Sets only an operator, cast from 8 to stand outside the named ones; input and threshold keep
  // their defaults.
  machine->mutable_approaching_shutdown_condition()
      ->mutable_input_condition()
      ->set_operator_(static_cast<config::ConditionOperator>(8));
  power_config.add_mode_maps()->add_entries();

  base::test::ScopedLogCapture log;
  const std::string text = DescribeConfig(power_config);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Condition not set"));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Condition not set!"));
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_ERROR, "Received out of bound condition"));
  EXPECT_TRUE(
      HasLine(text, "      '' -> 'x'\nApproaching shutdown condition:"));
  // The unknown operator prints as nothing, which leaves two spaces between the empty input name
  // and the default threshold 0.
  EXPECT_TRUE(HasLine(text, "  ''  0"));
  EXPECT_TRUE(HasLine(text, "Mode map entry:\n  Output mode: ''"));
  EXPECT_TRUE(HasLine(text, "  Mode reason: MODE_REASON_UNSPECIFIED"));
}

}  // namespace
}  // namespace ondrel
