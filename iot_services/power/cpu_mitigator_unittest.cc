/*
 * Runs a real CpuMitigator against a fake power service and checks what ends up in three scratch
 * files that play the cores' control files. The fake answers or holds the configuration request,
 * sends modes on demand or on registration, and can drop its clients or refuse binds, which drives
 * the reconnection paths. Each core file starts as "x", so a file the mitigator left alone can be
 * told from one it set to "1" or "0". Start brings the mitigator up, and Settle lets outstanding
 * messages arrive before the files are read.
 */
#include "iot_services/power/cpu_mitigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_log_capture.h"
#include "iot_services/power/power_test_environment.h"
#include "testing/log_lines.h"
#include "testing/power_peers/fake_peer_service.h"

namespace ondrel {
namespace {

using iot::power::mojom::ModeReason;
using iot::power::mojom::PowerMode;
namespace power_mojom = iot::power::mojom;

// A power service that answers the configuration request with a given
// value (or holds the answer) and sends modes only when told to.
class FakePowerService : public FakePeerService,
                         public power_mojom::PowerService {
 public:
  explicit FakePowerService(ExternalConnector* connector)
      : FakePeerService(connector, "power") {
    Offer<power_mojom::PowerService>(this, &receivers_);
  }

  // The reason is fixed to thermal, since the mitigator decides by the mode alone.
  void SendMode(PowerMode mode) {
    for (auto& observer : Live(&observers_))
      observer->OnModeChanged(mode, ModeReason::kModeReasonThermal);
  }
  size_t observer_count() { return Live(&observers_).size(); }
  // Answers the requests held so far.
  void ReleaseConfig() {
    // Dereferences config, so a test must set it before releasing. Each held request gets its own
    // clone because base::Value can only be moved.
    for (auto& callback : held_) std::move(callback).Run(config->Clone());
    held_.clear();
  }
  // Closes the service pipes and the observer pipes together, as a service that went away would.
  // receivers_ goes first: Mojo objects to a reply callback being destroyed unanswered while its
  // pipe is still open, so held_ must be cleared after it.
  void DropClients() override {
    receivers_.Clear();
    observers_.clear();
    held_.clear();
  }

  void AddPowerModeObserver(
      mojo::PendingRemote<power_mojom::PowerModeObserver> observer) override {
    observers_.emplace_back(std::move(observer));
    // Sends a mode as part of registering, which is how a new connection learns the current mode.
    // With mode_on_registration unset, an observer hears nothing until SendMode.
    if (mode_on_registration)
      observers_.back()->OnModeChanged(*mode_on_registration,
                                       ModeReason::kModeReasonUndefined);
    Notify();
  }
  void AddBatteryTemperatureObserver(
      mojo::PendingRemote<power_mojom::BatteryTemperatureObserver>) override {}
  void AddShortCircuitTemperatureObserver(
      mojo::PendingRemote<power_mojom::ShortCircuitTemperatureObserver>)
      override {}
  // The callback is dropped unanswered. CpuMitigator does not call this method, so the stub only
  // completes the interface.
  void GetPowerMode(GetPowerModeCallback callback) override {}
  void GetThermalSensorValues(
      GetThermalSensorValuesCallback callback) override {}
  void GetMitigatorConfig(const std::string& name,
                          GetMitigatorConfigCallback callback) override {
    // Recorded before the answer is given or held, so tests can count requests in either case.
    config_requests.push_back(name);
    if (hold_config) {
      held_.push_back(std::move(callback));
    } else {
      // An unset config is answered with null, which the mitigator treats as an answer and not as
      // a reason to ask again.
      std::move(callback).Run(
          config ? std::optional<base::Value>(config->Clone()) : std::nullopt);
    }
    Notify();
  }
  void IsApproachingShutdown(IsApproachingShutdownCallback callback) override {}

  std::optional<base::Value> config;
  // While true, requests collect in held_ until ReleaseConfig answers them or DropClients discards
  // them.
  bool hold_config = false;
  std::optional<PowerMode> mode_on_registration;
  // Names in order of arrival. DropClients does not clear them, so the size counts requests across
  // all connections of a test.
  std::vector<std::string> config_requests;

 private:
  mojo::ReceiverSet<power_mojom::PowerService> receivers_;
  std::vector<mojo::Remote<power_mojom::PowerModeObserver>> observers_;
  std::vector<GetMitigatorConfigCallback> held_;
};

class CpuMitigatorTest : public testing::Test, public PowerTestEnvironment {
 protected:
  // The fake registers through peers_connector_ while the mitigator connects through connector_.
  // Both come from the PowerTestEnvironment base, which is constructed before the members.
  CpuMitigatorTest() : power_(peers_connector_.get()) {}

  // Core files c0, c1, c2 holding "x", and the configuration |json| with
  // $DIR standing for the scratch directory.
  std::optional<base::Value> Config(const std::string& json) {
    // Rewriting all three files on every call also wipes what an earlier table case wrote.
    for (const char* core : {"c0", "c1", "c2"})
      CHECK(base::WriteFile(temp_dir_.GetPath().Append(core), "x"));
    std::string text = json;
    // Replaces every occurrence, so each path in the JSON points into this test's scratch
    // directory.
    base::ReplaceSubstringsAfterOffset(&text, 0, "$DIR",
                                       temp_dir_.GetPath().value());
    std::optional<base::Value> value = base::JSONReader::Read(text);
    CHECK(value) << text;
    return value;
  }

  // Returns "missing" for an unreadable file, so a deleted core file cannot pass for an empty or
  // untouched one.
  std::string Core(const std::string& core) {
    std::string contents;
    if (!base::ReadFileToString(temp_dir_.GetPath().Append(core), &contents))
      return "missing";
    return contents;
  }

  // Starts the mitigator and waits until it has the configuration.
  void Start() {
    // The wait ends once the observer is registered and a request has been recorded; Settle then
    // lets the answer reach the mitigator. With hold_config set, Start returns with the mitigator
    // still lacking its configuration.
    mitigator_ = std::make_unique<CpuMitigator>(connector_.get());
    test::RunUntil([&] {
      return power_.observer_count() == 1 && !power_.config_requests.empty();
    });
    Settle();
  }

  // Declared before mitigator_ and therefore destroyed after it, so the mitigator does not see its
  // service vanish during teardown.
  FakePowerService power_;
  std::unique_ptr<CpuMitigator> mitigator_;
};

// ENABLED stands bare where a JSON boolean belongs, so the text parses only after Full has
// replaced it.
constexpr char kFullConfig[] = R"({
  "enabled": ENABLED,
  "core_filenames": {"c0": "$DIR/c0", "c1": "$DIR/c1", "c2": "$DIR/c2"},
  "normal": {"cores_enabled": ["c0", "c1", "c2"]},
  "throttle": {"cores_enabled": ["c0"], "cores_disabled": ["c1", "c2"]},
  "shutdown": {"cores_disabled": ["c0", "c1", "c2"]}
})";

// Takes the literal "true" or "false". $DIR stays in the result until Config fills it in.
std::string Full(const char* enabled) {
  std::string text = kFullConfig;
  base::ReplaceSubstringsAfterOffset(&text, 0, "ENABLED", enabled);
  return text;
}

// Each row gives a configuration and one mode, then the expected files and log lines. For mild
// throttle with the full configuration, "cores_enabled" writes "1" to c0 and "cores_disabled"
// writes "0" to c1 and c2, which reads "1 0 0". Rows with broken entries also name a valid core
// where they can, to show that one bad entry does not stop the rest.
TEST_F(CpuMitigatorTest, ConfigurationAndModeDecideTheCoreFiles) {
  const struct {
    const char* name;
    std::string config;  // "" for no configuration at all.
    PowerMode mode;
    const char* cores;  // Contents of c0, c1, c2.
    // Lines that must appear among those logged. Other lines are tolerated, so an empty list
    // checks nothing about the log.
    std::vector<std::string> logged;
  } cases[] = {
      {"normal", Full("true"), PowerMode::kPowerModeNormal, "1 1 1", {}},
      {"mild throttle",
       Full("true"),
       PowerMode::kPowerModeMildThrottle,
       "1 0 0",
       {}},
      {"extreme throttle",
       Full("true"),
       PowerMode::kPowerModeExtremeThrottle,
       "1 0 0",
       {}},
      {"emergency throttle",
       Full("true"),
       PowerMode::kPowerModeEmergencyThrottle,
       "1 0 0",
       {}},
      {"hot shutdown",
       Full("true"),
       PowerMode::kPowerModeHotShutdown,
       "0 0 0",
       {}},
      {"cold shutdown",
       Full("true"),
       PowerMode::kPowerModeColdShutdown,
       "0 0 0",
       {}},
      {"undefined mode",
       Full("true"),
       PowerMode::kPowerModeUndefined,
       "x x x",
       {"WARNING: Mode not found in configurationkPowerModeUndefined"}},
      {"disabled",
       Full("false"),
       PowerMode::kPowerModeMildThrottle,
       "x x x",
       {"INFO: CPU mitigation is disabled, not doing anything"}},
      {"enabled missing",
       R"({"core_filenames": {"c0": "$DIR/c0"}, "normal": {"cores_enabled": ["c0"]}})",
       PowerMode::kPowerModeNormal,
       "x x x",
       {"WARNING: No mitigation config found, not doing anything"}},
      {"enabled not a boolean",
       R"({"enabled": "yes", "core_filenames": {"c0": "$DIR/c0"}, "normal": {"cores_enabled": ["c0"]}})",
       PowerMode::kPowerModeNormal,
       "x x x",
       {"WARNING: No mitigation config found, not doing anything"}},
      {"no configuration",
       "",
       PowerMode::kPowerModeNormal,
       "x x x",
       {"WARNING: Did not receive a mitigator config",
        "WARNING: No mitigation config found, not doing anything"}},
      {"not a dictionary",
       R"([{"enabled": true}])",
       PowerMode::kPowerModeNormal,
       "x x x",
       {"WARNING: Configuration is not a dictionary",
        "WARNING: No mitigation config found, not doing anything"}},
      {"section missing",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR/c0"}, "normal": {}})",
       PowerMode::kPowerModeMildThrottle,
       "x x x",
       {"WARNING: Mode not found in configurationkPowerModeMildThrottle"}},
      {"section not a dictionary",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR/c0"}, "throttle": "c0"})",
       PowerMode::kPowerModeMildThrottle,
       "x x x",
       {"ERROR: Section throttle is not a dictionary: \"c0\""}},
      {"core in both lists ends disabled",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR/c0", "c1": "$DIR/c1"},
           "normal": {"cores_enabled": ["c0", "c1"], "cores_disabled": ["c1"]}})",
       PowerMode::kPowerModeNormal,
       "1 0 x",
       {}},
      {"core without a file",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR/c0", "c2": "$DIR/c2"},
           "normal": {"cores_enabled": ["c0", "c9", "c2"]}})",
       PowerMode::kPowerModeNormal,
       "1 x 1",
       {"ERROR: Did not have filename for core: c9"}},
      {"cores list that is not a list",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR/c0", "c1": "$DIR/c1"},
           "normal": {"cores_enabled": "c0", "cores_disabled": ["c1"]}})",
       PowerMode::kPowerModeNormal,
       "x 0 x",
       {}},
      {"core names of the wrong type",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR/c0", "c1": "$DIR/c1"},
           "normal": {"cores_enabled": ["c0", 7, null, "c1"]}})",
       PowerMode::kPowerModeNormal,
       "1 1 x",
       {"ERROR: Core name is not a string: 7",
        "ERROR: Core name is not a string: null"}},
      {"file names of the wrong type",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR/c0", "c1": 5},
           "normal": {"cores_enabled": ["c0", "c1"]}})",
       PowerMode::kPowerModeNormal,
       "1 x x",
       {"ERROR: Filename of core c1 is not a string: 5",
        "ERROR: Did not have filename for core: c1"}},
      {"control file missing",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR/gone", "c1": "$DIR/c1"},
           "normal": {"cores_enabled": ["c0", "c1"]}})",
       PowerMode::kPowerModeNormal,
       "x 1 x",
       {"WARNING: File path does not exist: $DIR/gone"}},
      {"control file that cannot be written",
       R"({"enabled": true, "core_filenames": {"c0": "$DIR", "c1": "$DIR/c1"},
           "normal": {"cores_enabled": ["c0", "c1"]}})",
       PowerMode::kPowerModeNormal,
       "x 1 x",
       {"ERROR: Failed to write to file $DIR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    power_.config = c.config.empty() ? std::nullopt : Config(c.config);
    // The returned value is discarded and power_.config stays unset, so the service still answers
    // null.
    if (c.config.empty()) Config("{}");  // Only resets the core files.
    // Created anew for each case and before Start, so it catches the messages logged when the
    // configuration arrives as well as those of the mode change.
    base::test::ScopedLogCapture log;
    Start();
    power_.SendMode(c.mode);
    Settle();
    EXPECT_EQ(Core("c0") + " " + Core("c1") + " " + Core("c2"), c.cores);
    const std::vector<std::string> lines = testing_support::LogLines(log);
    // Taken by copy because the $DIR replacement edits the text and the table is const.
    for (std::string expected : c.logged) {
      base::ReplaceSubstringsAfterOffset(&expected, 0, "$DIR",
                                         temp_dir_.GetPath().value());
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
          << expected;
    }
    // The mitigator goes first; dropping the clients while it lived would make it reconnect.
    // Clearing the fake's observers then lets the next Start wait for exactly one.
    mitigator_.reset();
    power_.DropClients();
  }
}

// Holds the answer back while a mode arrives with the registration. The early mode is neither
// applied nor remembered: the files stay "xxx" after the release and become "100" only when the
// mode is sent again.
TEST_F(CpuMitigatorTest, ModeBeforeTheConfigurationIsNotApplied) {
  power_.config = Config(Full("true"));
  power_.hold_config = true;
  power_.mode_on_registration = PowerMode::kPowerModeMildThrottle;
  base::test::ScopedLogCapture log;
  Start();
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "No mitigation config found, not doing anything"));
  power_.ReleaseConfig();
  Settle();
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_INFO,
      "CPU mitigator config is: " + *base::WriteJson(*power_.config)));
  // Stored, not applied: that waits for the next mode.
  EXPECT_EQ(Core("c0") + Core("c1") + Core("c2"), "xxx");
  power_.SendMode(PowerMode::kPowerModeMildThrottle);
  Settle();
  EXPECT_EQ(Core("c0") + Core("c1") + Core("c2"), "100");
}

// Drops the connection twice, once before the configuration is answered and once after. The
// request count goes from 1 to 2 on the first loss and stays at 2 on the second.
TEST_F(CpuMitigatorTest, LostServiceIsReconnectedAndAsksAgainOnlyIfUnanswered) {
  power_.config = Config(Full("true"));
  power_.hold_config = true;
  Start();
  ASSERT_EQ(power_.config_requests.size(), 1u);

  // Dropped before the answer: the new connection asks again.
  base::test::ScopedLogCapture log;
  // Both settings are changed before the drop, because the reconnection may register and ask as
  // soon as the loop runs.
  power_.hold_config = false;
  power_.mode_on_registration = PowerMode::kPowerModeHotShutdown;
  power_.DropClients();
  test::RunUntil([&] { return power_.config_requests.size() == 2; });
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Lost connection to power service, retrying."));
  Settle();
  // The mode sent on registration came before the answer.
  EXPECT_EQ(Core("c0"), "x");
  power_.SendMode(PowerMode::kPowerModeHotShutdown);
  Settle();
  EXPECT_EQ(Core("c0"), "0");

  // Dropped after the answer: not asked again; the registration brings the
  // current mode, applied with the configuration kept.
  power_.mode_on_registration = PowerMode::kPowerModeNormal;
  // No further request is expected, so the bind count is what shows the reconnection. It is read
  // before the drop to give the wait a fixed starting point.
  const int binds = power_.binds();
  power_.DropClients();
  test::RunUntil([&] { return power_.binds() > binds; });
  Settle();
  EXPECT_EQ(power_.config_requests.size(), 2u);
  // Hot shutdown had turned the cores off, so "111" can only come from the normal mode sent on
  // registration, applied with the configuration kept from the earlier connection.
  EXPECT_EQ(Core("c0") + Core("c1") + Core("c2"), "111");
}

// Measures the gaps between bind attempts while the service refuses them, then checks that a
// success resets the delay.
TEST_F(CpuMitigatorTest, RefusingServiceIsAskedLessAndLessOften) {
  power_.set_refuse_binds(true);
  mitigator_ = std::make_unique<CpuMitigator>(connector_.get());
  // Six binds give the five gaps compared below.
  test::RunUntil([&] { return power_.binds() >= 6; });
  const std::vector<base::TimeTicks>& times = power_.bind_times();
  // The first retry comes at once, the next after 100 ms, and the delay then doubles. Each gap may
  // run up to 10 ms over, which leaves room for scheduling but not for a skipped step.
  const int64_t expected_ms[] = {0, 100, 200, 400, 800};
  for (size_t i = 0; i < std::size(expected_ms); ++i) {
    const int64_t gap = (times[i + 1] - times[i]).InMilliseconds();
    EXPECT_GE(gap, expected_ms[i]) << "gap " << i;
    EXPECT_LE(gap, expected_ms[i] + 10) << "gap " << i;
  }
  // Once the service answers, the next loss reconnects at once.
  power_.set_refuse_binds(false);
  // Either the mode or the null configuration answer reaches the mitigator as a success, and each
  // resets the backoff.
  power_.mode_on_registration = PowerMode::kPowerModeNormal;
  test::RunUntil([&] { return power_.observer_count() == 1; });
  Settle();
  const int binds = power_.binds();
  const base::TimeTicks dropped = base::TimeTicks::Now();
  power_.DropClients();
  test::RunUntil([&] { return power_.binds() > binds; });
  // A delay still grown from the refusals would exceed this limit.
  EXPECT_LE(base::TimeTicks::Now() - dropped,
            base::TimeDelta::FromMilliseconds(10));
}

}  // namespace
}  // namespace ondrel
