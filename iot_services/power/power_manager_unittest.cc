// The power manager over the sample configurations, with temperature files
// and the battery peers driven under mock time.

#include "iot_services/power/power_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "iot_services/power/power_test_support.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;
using Calls = std::vector<std::string>;

// One step of mock time. It matches the 1000 ms polling interval configured in
// ReportsToAnOwnerStillBeingBuilt, so a file written before the step has been polled once after
// it.
constexpr base::TimeDelta kPoll = base::TimeDelta::FromSeconds(1);

// The delegate is declared before the manager, and members are destroyed in reverse order, so the
// manager can still call its delegate while it is torn down.
class PowerManagerTest : public testing::Test, public PowerTestEnvironment {
 protected:
  // Build type 1 is the default because 0 would add the description of the configuration to the
  // log. Assigning over an existing manager destroys it only after the new one has been built.
  void Create(const config::PowerManagerConfig& config,
              std::optional<base::TimeDelta> interval = std::nullopt,
              int build_type = 1) {
    power_manager_ = std::make_unique<PowerManager>(
        config, &delegate_, connector_.get(), build_type, interval);
  }

  // The scenario configuration on scratch files holding these readings.
  void CreateScenario(int soc, int pogo) {
    // Both files are written before the manager exists, because it takes a first reading while it
    // is built. The contents are thousandths: 85000 is read as 85.
    WriteReading("soc", soc);
    WriteReading("pogo", pogo);
    config::PowerManagerConfig config =
        ReadConfig(POWER_CONFIG_SAMPLES_DIR "/scenario.pb");
    // The manager keeps its own constant copy of the configuration, so the paths have to be
    // redirected before Create.
    UseScratchFiles(&config);
    Create(config);
    // The battery inputs register with the peers.
    test::RunUntil([&] {
      return battery_->registrations() == 2 &&
             manager_->subscriber_count() == 1;
    });
  }

  // The name must belong to a configured machine: GetStateMachine gives null for others, and the
  // result is dereferenced here.
  const std::string& State(const std::string& machine) {
    return power_manager_->GetStateMachine(machine)->current_state();
  }

  RecordingDelegate delegate_;
  std::unique_ptr<PowerManager> power_manager_;
};

TEST_F(PowerManagerTest, ScenarioStepByStep) {
  // soc 85 already satisfies cool -> warm: not taken at start.
  CreateScenario(85000, 30000);
  EXPECT_EQ(State("heat"), "cool");
  // Two machines have an input called "pogo": 30 is the file's 30000 divided by 1000, and 25 is
  // the constant of "battery". Both are reported while the machines are built; the mode follows
  // because mode updates wait until the last machine is there.
  EXPECT_EQ(delegate_.Take(), (Calls{"pogo 30", "pogo 25", "mode 1 0"}));

  // The rows build on one another and can't be reordered: each starts from the states and readings
  // the one before it left. The way up and the way down differ. At 96 the heat machine goes from
  // cool only to warm, and the new reading of 97 takes it to hot; on the way down 88 clears the
  // approaching-shutdown flag but keeps hot, and 84 gives warm.
  const struct {
    const char* name;
    std::function<void()> act;
    const char* heat;
    const char* battery;
    Calls calls;
  } steps[] = {
      {"an unchanged reading is no report",
       [&] { WriteReading("soc", 85000); },
       "cool",
       "ok",
       {}},
      {"a changed reading takes the waiting transition",
       [&] { WriteReading("soc", 86000); },
       "warm",
       "ok",
       {"mode 10 1"}},
      {"back to cool",
       [&] { WriteReading("soc", 70000); },
       "cool",
       "ok",
       {"mode 1 0"}},
      {"a jump is one step per report",
       [&] { WriteReading("soc", 96000); },
       "warm",
       "ok",
       {"approaching 1", "mode 10 1"}},
      {"the next report takes the next step",
       [&] { WriteReading("soc", 97000); },
       "hot",
       "ok",
       {"mode 11 1"}},
      {"below 95",
       [&] { WriteReading("soc", 88000); },
       "hot",
       "ok",
       {"approaching 0"}},
      {"cooling one step",
       [&] { WriteReading("soc", 84000); },
       "warm",
       "ok",
       {"mode 10 1"}},
      {"battery low while warm: the any-of entry",
       [&] { battery_->SendStatus(0.05f, 30.0f); },
       "warm",
       "low",
       {"mode 11 1"}},
      {"battery temperature is forwarded",
       [&] { battery_->SendTemperature(41.0f); },
       "warm",
       "low",
       {"battery 41"}},
      {"heat cool, battery still low",
       [&] { WriteReading("soc", 60000); },
       "cool",
       "low",
       {"mode 10 2"}},
      {"level back up but saver on: stays low",
       [&] {
         // The saver goes on before the level rises. The other way round, a level of 0.5 with the
         // saver off could let the machine return to "ok", as the next row shows.
         manager_->SendBatterySaverMode(true);
         battery_->SendStatus(0.5f, 30.0f);
       },
       "cool",
       "low",
       {}},
      {"saver off",
       [&] { manager_->SendBatterySaverMode(false); },
       "cool",
       "ok",
       {"mode 1 0"}},
      {"pogo hot",
       [&] { WriteReading("pogo", 75000); },
       "short",
       "ok",
       {"pogo 75", "mode 20 3"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    // Lets one poll happen, and with it the delivery of what the battery peers sent. A longer step
    // would add nothing, since an unchanged reading is no report.
    task_environment_.FastForwardBy(kPoll);
    EXPECT_EQ(State("heat"), step.heat);
    EXPECT_EQ(State("battery"), step.battery);
    // The comparison covers order as well as content, and taking the calls leaves an empty record
    // for the next row.
    EXPECT_EQ(delegate_.Take(), step.calls);
  }
  // "short" has no way out.
  WriteReading("pogo", 20000);
  // Both readings fall to 20, lower than in any step above, and get three polls to cause a
  // transition.
  WriteReading("soc", 20000);
  task_environment_.FastForwardBy(kPoll * 3);
  EXPECT_EQ(State("heat"), "short");
}

TEST_F(PowerManagerTest, FirstTransitionThatHoldsWins) {
  // Both transitions of "cool" hold from the start; the first report
  // evaluates them in order.
  CreateScenario(85000, 75000);
  EXPECT_EQ(State("heat"), "cool");
  // A changed reading is needed to have the transitions evaluated at all. It is "soc" that
  // changes, yet the transition on "pogo" is taken: a report from one input evaluates the
  // conditions on the others too.
  WriteReading("soc", 86000);
  task_environment_.FastForwardBy(kPoll);
  EXPECT_EQ(State("heat"), "short");
  // The record still holds the calls made during creation, so only the last one is compared.
  EXPECT_EQ(delegate_.Take().back(), "mode 20 3");
}

TEST_F(PowerManagerTest, ThermalReadingsOfSharedNames) {
  CreateScenario(50000, 40000);
  // "battery" sorts before "heat": its constant "pogo" wins.
  EXPECT_EQ(power_manager_->GetThermalReadings(),
            (std::map<std::string, float>{{"pogo", 25.0f}, {"soc", 50.0f}}));
  // The capture starts after creation, because the first mode update logs the readings too and
  // would add to the exact list below.
  base::test::ScopedLogCapture log;
  power_manager_->LogThermalReadings();
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"Logging 2 thermal readings",
                                      "Thermal sensor: pogo, reading: 25",
                                      "Thermal sensor: soc, reading: 50"}));
  // The map above has no "battery" entry: an input without a value is left out until its first
  // reading arrives. Settle gives the message time to get through.
  battery_->SendTemperature(-3.5f);
  Settle();
  EXPECT_EQ(power_manager_->GetThermalReadings().at("battery"), -3.5f);
}

TEST_F(PowerManagerTest, DefaultConfigurationStartsNormal) {
  // The capture has to be in place before Create, since the lines checked below are logged by the
  // constructor.
  base::test::ScopedLogCapture log;
  WriteReading("soc", 45000);
  WriteReading("pogo", 30000);
  config::PowerManagerConfig config = ReadConfig(DEFAULT_POWER_CONFIG);
  UseScratchFiles(&config);
  Create(config, std::nullopt, /*build_type=*/0);
  EXPECT_EQ(State("thermal"), "normal");
  EXPECT_EQ(State("battery"), "normal");
  EXPECT_EQ(delegate_.Take(), (Calls{"pogo 30", "mode 1 0"}));
  // Builds without a release channel describe the configuration first.
  EXPECT_GE(log.CountContaining("State machine"), 1u);
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO, "Creating state machine: thermal"));
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO, "Creating state machine: battery"));
}

TEST_F(PowerManagerTest, EveryInputSample) {
  base::test::ScopedLogCapture log;
  config::PowerManagerConfig config =
      ReadConfig(POWER_CONFIG_SAMPLES_DIR "/every_input.pb");
  UseScratchFiles(&config);
  Create(config);
  // "everything" stops loading at its constant without a value, so it has
  // no state; the fourth mode-map entry (terminal) gives mode 0, reason 2.
  EXPECT_EQ(State("everything"), "");
  EXPECT_EQ(State("bare"), "");
  // The manager starts from the pair 0, 0. A different reason alone makes a new pair, so this is
  // reported although the mode stays 0.
  EXPECT_EQ(delegate_.Take(), (Calls{"mode 0 2"}));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "condition not set"));
}

TEST_F(PowerManagerTest, WithoutAModeMapNoModeIsPublished) {
  base::test::ScopedLogCapture log;
  config::PowerManagerConfig config =
      ReadConfig(POWER_CONFIG_SAMPLES_DIR "/no_mode_map.pb");
  UseScratchFiles(&config);
  Create(config);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "The power manager configuration has no mode map: "
                           "no power mode will be published"));
  // Readings may still be reported without a mode map. The search is anchored at position 0, so it
  // rejects only calls that begin with "mode".
  for (const std::string& call : delegate_.Take())
    EXPECT_NE(call.rfind("mode", 0), 0u) << call;
}

TEST_F(PowerManagerTest, UnknownMachineInTheModeMapIsFalseAndLoggedOnce) {
  config::PowerManagerConfig config;
  auto* machine = config.add_state_machines();
  machine->set_name("real");
  auto* sensor = machine->mutable_inputs()->add_virtual_sensors();
  sensor->set_name("t");
  sensor->set_float_value(1);
  machine->add_states()->set_name("only");
  auto* mode_map = config.add_mode_maps();
  auto* ghost = mode_map->add_entries();
  auto* condition = ghost->mutable_condition()->mutable_state_machine();
  // The state listed below does exist in "real", so only the machine name can make this condition
  // false. The entry stands before the terminal one: if it held, hot shutdown would be reported
  // instead of normal.
  condition->set_state_machine_name("ghost");
  condition->add_valid_state_machine_states("only");
  ghost->set_mode(config::POWER_MODE_HOT_SHUTDOWN);
  auto* terminal = mode_map->add_entries();
  terminal->mutable_condition()->mutable_terminal();
  terminal->set_mode(config::POWER_MODE_NORMAL);

  base::test::ScopedLogCapture log;
  Create(config);
  // Feeds the values 0, 1 and 2 after the first evaluation of the mode map. Neither a second mode
  // nor a second error may follow.
  for (int i = 0; i < 3; ++i)
    power_manager_->MockFloatInput("real", "t", static_cast<float>(i));
  EXPECT_EQ(delegate_.Take(), (Calls{"mode 1 0"}));
  EXPECT_EQ(log.CountContaining("Mode map names unknown state machine"), 1u);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Mode map names unknown state machine \"ghost\""));
}

TEST_F(PowerManagerTest, ThermalLogInterval) {
  const struct {
    const char* name;
    std::optional<base::TimeDelta> interval;
    // At 2.5 s the timer fires at 2.5, 5, 7.5 and 10 s, which makes 4: a task due exactly at the
    // end of the ten seconds still runs.
    size_t logs_in_ten_seconds;  // Beyond the one of the first mode update.
    const char* error;
  } cases[] = {
      {"none", std::nullopt, 0, ""},
      {"every 2.5 s", base::TimeDelta::FromMilliseconds(2500), 4, ""},
      {"zero", base::TimeDelta(), 0,
       "Thermal log interval of 0 us is not positive: no periodic thermal log"},
      {"negative", base::TimeDelta::FromSeconds(-1), 0,
       "Thermal log interval of -1000000 us is not positive: no periodic "
       "thermal log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    config::PowerManagerConfig config;
    auto* machine = config.add_state_machines();
    machine->set_name("m");
    auto* sensor = machine->mutable_inputs()->add_virtual_sensors();
    sensor->set_name("t");
    sensor->set_float_value(1);
    // This configuration has no mode map, yet the first mode update still logs the readings; that
    // is the 1 in the expected count.
    Create(config, c.interval);
    task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(10));
    EXPECT_EQ(log.CountContaining("Logging 1 thermal readings"),
              1 + c.logs_in_ten_seconds);
    if (*c.error) {
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
    }
    // Ends this manager and its timer inside its own log capture. Otherwise it would still exist
    // while the next case builds another one.
    power_manager_.reset();
  }
}

// An owner that builds the manager in its own constructor, as the power
// service does: the manager reports before the owner holds it.
class HalfBuiltOwner : public PowerManager::Delegate {
 public:
  // Passes itself as the delegate while its members are still being initialized, so the manager's
  // constructor calls the methods below before the body has run.
  HalfBuiltOwner(const config::PowerManagerConfig& config,
                 ExternalConnector* connector)
      : manager_(std::make_unique<PowerManager>(config, this, connector, 1,
                                                std::nullopt)) {
    complete_ = true;
  }

  void OnModeTransition(const PowerManager::Mode& mode) override {
    Record("mode");
  }
  void OnApproachingShutdownChanged(bool approaching) override {
    Record("approaching");
  }
  void OnBatteryTemperature(float temperature) override { Record("battery"); }
  void OnShortCircuitTemperature(float temperature) override { Record("pogo"); }

  std::vector<std::string> calls;

 private:
  void Record(const std::string& call) {
    // The suffix separates calls made inside the manager's constructor from later ones.
    calls.push_back(complete_ ? call : call + " while being built");
  }

  // Has to stay above the manager, as does the list of calls: members are initialized in
  // declaration order, and Record uses both while the manager is being built.
  bool complete_ = false;
  std::unique_ptr<PowerManager> manager_;
};

TEST_F(PowerManagerTest, ReportsToAnOwnerStillBeingBuilt) {
  WriteReading("pogo", 30000);
  config::PowerManagerConfig config;
  auto* machine = config.add_state_machines();
  machine->set_name("m");
  auto* pogo = machine->mutable_inputs()->add_sys_file_temperature_sensors();
  pogo->set_name("pogo");
  pogo->set_path(ReadingPath("pogo"));
  // The interval equals kPoll, and with the factor below a file content of 30000 is read as 30.
  pogo->set_polling_interval_ms(1000);
  pogo->set_scaling_factor(1000);
  auto* battery = machine->mutable_inputs()->add_virtual_sensors();
  battery->set_name("battery");
  battery->set_float_value(20);
  auto* condition = machine->mutable_approaching_shutdown_condition()
                        ->mutable_input_condition();
  // The condition is pogo > 0, which already holds at the first reading of 30. The flag is
  // nevertheless not among the calls made during construction.
  condition->set_input("pogo");
  condition->set_operator_(config::OPERATOR_GREATER);
  condition->set_threshold(0);
  machine->add_states()->set_name("only");
  auto* entry = config.add_mode_maps()->add_entries();
  entry->mutable_condition()->mutable_terminal();
  entry->set_mode(config::POWER_MODE_NORMAL);

  HalfBuiltOwner owner(config, connector_.get());
  // The approaching-shutdown condition is loaded after the inputs: it
  // counts from the first update on.
  EXPECT_EQ(owner.calls,
            (Calls{"pogo while being built", "battery while being built",
                   "mode while being built"}));
  // The reading has to change to be reported and so have the condition evaluated. The flag is then
  // the last call and carries no suffix, because the owner is complete by now.
  WriteReading("pogo", 31000);
  task_environment_.FastForwardBy(kPoll);
  EXPECT_EQ(owner.calls.back(), "approaching");
}

}  // namespace
}  // namespace ondrel
