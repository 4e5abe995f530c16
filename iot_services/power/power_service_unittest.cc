/*
 * Runs a PowerService in the test process and checks what its clients see: the mode and reason it
 * answers with, what its observers hear, its debug commands and its behaviour on missing or
 * malformed configuration. A test writes configuration and sensor files to a scratch directory
 * first, then builds the service, which reads them as it starts, and then binds a remote through
 * the broker. Calls and observer messages travel over pipes, so a test sends, waits until a
 * condition holds, and compares afterwards. Tables of cases share the fixture's directory,
 * property store and broker, so each loop removes or overwrites what the preceding case left. The
 * observer bounds tests add real child processes, because observers are charged to the process and
 * user they come from.
 */
#include "iot_services/power/power_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/json/json_writer.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/run_until.h"
#include "base/test/scoped_log_capture.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/power/power_cli_responder.h"
#include "iot_services/power/power_cli_test_client.h"
#include "iot_services/power/power_test_support.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "service_base/system_properties.h"
#include "service_base/system_property.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

namespace power_mojom = iot::power::mojom;
using power_mojom::ModeReason;
using power_mojom::PowerMode;
using Messages = std::vector<std::string>;

// Tests set this through the property store in the scratch directory, which is how a case puts a
// mocked mode in place from outside the service.
constexpr char kMockModeProperty[] = "persist.glent.mock_power_mode";

// A client of the service: keeps what its observers hear, as text.
class ObserverClient : public power_mojom::PowerModeObserver,
                       public power_mojom::BatteryTemperatureObserver,
                       public power_mojom::ShortCircuitTemperatureObserver {
 public:
  // The enum values are streamed by name, so expectations read like "kPowerModeNormal
  // kModeReasonUndefined" and a failed comparison shows the two names.
  void OnModeChanged(PowerMode mode, ModeReason reason) override {
    std::ostringstream text;
    text << mode << " " << reason;
    messages.push_back(text.str());
  }
  void OnApproachingShutdownChanged(bool approaching) override {
    messages.push_back(approaching ? "approaching 1" : "approaching 0");
  }
  // Default stream formatting drops trailing zeros: 25.0f becomes "temperature 25" and 36.5f
  // becomes "temperature 36.5". Both temperature interfaces share this override, so the text does
  // not tell which of the two pipes a reading came over.
  void OnTemperatureChanged(float temperature) override {
    std::ostringstream text;
    text << "temperature " << temperature;
    messages.push_back(text.str());
  }

  // Hands over what was heard and leaves the list empty, which the tests rely on: a later wait for
  // "not empty" or for a size of 2 then counts new messages alone.
  Messages Take() { return std::move(messages); }

  // One receiver for each interface, each with its own pipe and each holding a pointer to this
  // object. The client therefore has to stay at one address while bound, and messages of different
  // receivers have no fixed order between them.
  mojo::Receiver<power_mojom::PowerModeObserver> mode_receiver{this};
  mojo::Receiver<power_mojom::BatteryTemperatureObserver> battery_receiver{
      this};
  mojo::Receiver<power_mojom::ShortCircuitTemperatureObserver> pogo_receiver{
      this};
  Messages messages;
};

// Fixture for one service on scratch files. The usual order is WriteScenarioConfig(),
// CreateService(), Bind() and then Observe(). Leaving out the first step is how a test gets a
// service without a power manager.
class PowerServiceTest : public testing::Test, public PowerTestEnvironment {
 protected:
  // The environment base is constructed before the members, so temp_dir_ can be used here. The
  // variable override takes its value from properties_dir_, which therefore has to be declared
  // ahead of it.
  PowerServiceTest()
      : properties_dir_(temp_dir_.GetPath().Append("properties")),
        property_store_("PROPERTY_STANDIN_DIR", properties_dir_.value()) {
    CHECK(base::CreateDirectory(properties_dir_));
    // Sensor files hold thousandths of a degree: 50000 is read as 50. They are written before a
    // service exists because it takes its first readings while it is being built.
    WriteReading("soc", 50000);
    WriteReading("pogo", 30000);
  }

  base::FilePath ScratchPath(const std::string& name) const {
    return temp_dir_.GetPath().Append(name);
  }

  // The scenario configuration on the scratch temperature files.
  void WriteScenarioConfig() {
    iot::power::config::PowerManagerConfig config =
        ReadConfig(POWER_CONFIG_SAMPLES_DIR "/scenario.pb");
    // Has to come before the serialization, since it changes the configuration in place. Without
    // it the written file would still name the sample's own temperature files instead of the ones
    // WriteReading() fills.
    UseScratchFiles(&config);
    CHECK(base::WriteFile(ScratchPath("power.pb"), config.SerializeAsString()));
  }

  // Builds the service on whatever files are in the scratch directory at this moment. The case
  // tables use build type 0 for an engineering build, 1 for beta and 2 for the stable channel.
  void CreateService(int build_type = 0) {
    PowerService::Parts parts;
    parts.power_manager_config_path = ScratchPath("power.pb");
    parts.mitigator_config_path = ScratchPath("mitigators.json");
    auto sys_info = std::make_unique<FakeQuilloSysInfo>();
    sys_info->build_type = build_type;
    parts.sys_info = std::move(sys_info);
    auto metrics = std::make_unique<FakeMetricsLogger>();
    // The raw pointer is taken before ownership moves into the parts. It is good for as long as
    // the service lives and has to be fetched anew for the next service, which happens here on
    // each call.
    metrics_ = metrics.get();
    parts.metrics_logger = std::move(metrics);
    // The new service is complete before the assignment destroys an old one. Loops over cases
    // reset service_ themselves first, so that two services do not overlap under the same name.
    service_ =
        std::make_unique<PowerService>(connector_.get(), std::move(parts));
  }

  // Binds the service through the broker as a client would.
  mojo::Remote<power_mojom::PowerService> Bind() {
    mojo::Remote<power_mojom::PowerService> remote;
    connector_->BindInterface(kPowerServiceName,
                              remote.BindNewPipeAndPassReceiver(), true);
    return remote;
  }

  // Adds the mode observer and waits for its greeting. A new observer is told the current mode and
  // then the approaching-shutdown state, hence two messages by default. Waiting for them here lets
  // a test discard them with Take() and count later ones from zero.
  void Observe(ObserverClient* client, size_t first_messages = 2) {
    power_->AddPowerModeObserver(
        client->mode_receiver.BindNewPipeAndPassRemote());
    test::RunUntil([&] { return client->messages.size() >= first_messages; });
  }

  // Turns the asynchronous query into a plain call. The reply is written through a pointer to a
  // local, so the function must not return before the callback has run; the wait ensures that.
  std::pair<PowerMode, ModeReason> QueryMode() {
    std::optional<std::pair<PowerMode, ModeReason>> result;
    power_->GetPowerMode(base::BindOnce(
        [](std::optional<std::pair<PowerMode, ModeReason>>* out, PowerMode mode,
           ModeReason reason) {
          *out = {mode, reason};
        },
        &result));
    test::RunUntil([&] { return result.has_value(); });
    return *result;
  }

  const base::FilePath properties_dir_;
  // Points the property store at the scratch directory while the fixture lives, so properties set
  // by a test or by the service stay out of the machine's own store.
  base::ScopedEnvironmentVariableOverride property_store_;
  // Owned by service_ and dangling once that is reset; CreateService() replaces it.
  FakeMetricsLogger* metrics_ = nullptr;
  std::unique_ptr<PowerService> service_;
  // Declared after service_ so that it is destroyed first, closing the client's end while the
  // service still exists.
  mojo::Remote<power_mojom::PowerService> power_;
};

// The order of precedence is the property, then the debug mock, then the power manager's mode. The
// property counts on build types 0 and 1 and with a word the service knows; otherwise the next
// source decides. For example, "coldshutdown" on build type 1 beats the mock {11, 1}, while
// "HotShutdown" with capitals is passed over and the mock {10, 2} gives mild throttle for the
// battery.
TEST_F(PowerServiceTest, EffectiveModePrecedence) {
  const struct {
    const char* name;
    const char* property;  // nullptr: unset.
    int build_type;
    // Mode and reason as plain numbers, as the power manager reports them: {11, 1} is extreme
    // throttle for a thermal reason, {10, 2} mild throttle for the battery.
    std::optional<PowerService::Mode> debug_mock;
    PowerMode mode;
    ModeReason reason;
    bool property_logged;
  } cases[] = {
      {"the manager's", nullptr, 0, std::nullopt, PowerMode::kPowerModeNormal,
       ModeReason::kModeReasonUndefined, false},
      {"debug mock over the manager", nullptr, 0, PowerService::Mode{11, 1},
       PowerMode::kPowerModeExtremeThrottle, ModeReason::kModeReasonThermal,
       false},
      {"property on an engineering build", "hotshutdown", 0, std::nullopt,
       PowerMode::kPowerModeHotShutdown, ModeReason::kModeReasonUndefined,
       true},
      {"property on a beta build", "hotshutdown", 1, std::nullopt,
       PowerMode::kPowerModeHotShutdown, ModeReason::kModeReasonUndefined,
       true},
      {"property over the debug mock", "coldshutdown", 1,
       PowerService::Mode{11, 1}, PowerMode::kPowerModeColdShutdown,
       ModeReason::kModeReasonUndefined, true},
      {"property ignored on the stable channel", "hotshutdown", 2, std::nullopt,
       PowerMode::kPowerModeNormal, ModeReason::kModeReasonUndefined, false},
      {"property 'undefined'", "undefined", 0, std::nullopt,
       PowerMode::kPowerModeNormal, ModeReason::kModeReasonUndefined, false},
      {"property empty", "", 0, std::nullopt, PowerMode::kPowerModeNormal,
       ModeReason::kModeReasonUndefined, false},
      {"property of another word", "HotShutdown", 0, PowerService::Mode{10, 2},
       PowerMode::kPowerModeMildThrottle, ModeReason::kModeReasonBattery,
       false},
  };
  WriteScenarioConfig();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written in each case, with an empty value for nullptr, because the store outlives the loop
    // and would otherwise still hold the word of the preceding case.
    SetSystemProperty(kMockModeProperty, c.property ? c.property : "");
    CreateService(c.build_type);
    service_->set_mocked_mode(c.debug_mock);
    power_ = Bind();
    Settle();  // The CPU mitigator's registration reads the mode too.
    // Capturing starts after the settling, so the line logged for the registration's own read is
    // left out and the count is exactly 1 for the single query below.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(QueryMode(), std::make_pair(c.mode, c.reason));
    EXPECT_EQ(log.CountContaining("Returning mocked mode from property: "),
              c.property_logged ? 1u : 0u);
    // The client's end goes first and then the service, so the next case starts with a newly built
    // service and no remote to the old one.
    power_.reset();
    service_.reset();
  }
}

// Feeds transitions straight into the service and checks the five places each one shows up: the
// observer, two system properties, the metrics and the log. The cases form a chain, since each log
// line names the mode the preceding case left. Reordering them, or removing one, changes the
// expected text of the next.
TEST_F(PowerServiceTest, TransitionsAreRecordedAndPublished) {
  WriteScenarioConfig();
  CreateService();
  power_ = Bind();
  ObserverClient client;
  Observe(&client);
  client.Take();
  // Drops the events of the transition to normal that was recorded during construction, so the
  // first case compares its own two events.
  metrics_->Clear();
  // Numbers without a meaning to the service are handled differently on each route. {13, INT_MIN}
  // reaches clients as undefined mode and reason, yet the metrics keep 13 and INT_MIN unchanged.
  // For {11, 7} the reason property is empty, whereas INT_MIN and INT_MAX give "undefined" there,
  // so an unknown reason is not one single case.
  const struct {
    PowerService::Mode mode;
    // The mode property carries its single quotes as part of the value, even around an empty name.
    // The reason property has none.
    const char* throttle_mode;
    const char* throttle_reason;
    const char* published;
    const char* logged;
  } cases[] = {
      {{10, 1},
       "'throttle::mild'",
       "thermal",
       "kPowerModeMildThrottle kModeReasonThermal",
       "Mode transition: 'normal' -> 'throttle::mild' due to "
       "MODE_REASON_THERMAL"},
      {{12, 3},
       "'throttle::emergency'",
       "shortcircuit",
       "kPowerModeEmergencyThrottle kModeReasonShortCircuit",
       "Mode transition: 'throttle::mild' -> 'throttle::emergency' due to "
       "MODE_REASON_SHORT_CIRCUIT"},
      {{21, 2},
       "'coldshutdown'",
       "battery",
       "kPowerModeColdShutdown kModeReasonBattery",
       "Mode transition: 'throttle::emergency' -> 'coldshutdown' due to "
       "MODE_REASON_BATTERY"},
      {{0, 0},
       "''",
       "undefined",
       "kPowerModeUndefined kModeReasonUndefined",
       "Mode transition: 'coldshutdown' -> '' due to "
       "MODE_REASON_UNSPECIFIED"},
      {{13, INT_MIN},
       "''",
       "undefined",
       "kPowerModeUndefined kModeReasonUndefined",
       "Mode transition: '' -> '' due to "},
      {{1, INT_MAX},
       "'normal'",
       "undefined",
       "kPowerModeNormal kModeReasonUndefined",
       "Mode transition: '' -> 'normal' due to "},
      {{11, 7},
       "'throttle::extreme'",
       "",
       "kPowerModeExtremeThrottle kModeReasonUndefined",
       "Mode transition: 'normal' -> 'throttle::extreme' due to "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    base::test::ScopedLogCapture log;
    service_->OnModeTransition(c.mode);
    // The client's list was emptied before this transition, so any message here belongs to the
    // current case, and the comparison below also demands that there is just one.
    test::RunUntil([&] { return !client.messages.empty(); });
    EXPECT_EQ(client.Take(), Messages{c.published});
    EXPECT_EQ(GetSystemProperty("glent.power.throttle_mode"), c.throttle_mode);
    EXPECT_EQ(GetSystemProperty("glent.power.throttle_reason"),
              c.throttle_reason);
    EXPECT_EQ(metrics_->events(),
              (Messages{"Quillo.Platform.Power.PowerMode=" +
                            std::to_string(c.mode.first),
                        "Quillo.Platform.Power.PowerModeReason=" +
                            std::to_string(c.mode.second)}));
    // The events are compared as a whole list, so those of this case have to go before the next
    // transition adds its own.
    metrics_->Clear();
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, c.logged));
  }
}

TEST_F(PowerServiceTest, ObserversHearEveryTransitionEvenUnderAMock) {
  WriteScenarioConfig();
  CreateService();
  power_ = Bind();
  ObserverClient client;
  Observe(&client);
  client.Take();
  // The mock decides what is published: both transitions carry {10, 1}, mild throttle, but the
  // observer hears hot shutdown. The second transition equals the first and is still told, unlike
  // the approaching-shutdown state, which is published on change.
  service_->set_mocked_mode(PowerService::Mode{20, 1});
  service_->OnModeTransition({10, 1});
  service_->OnModeTransition({10, 1});
  test::RunUntil([&] { return client.messages.size() == 2; });
  EXPECT_EQ(client.Take(),
            (Messages{"kPowerModeHotShutdown kModeReasonThermal",
                      "kPowerModeHotShutdown kModeReasonThermal"}));
}

TEST_F(PowerServiceTest, ApproachingShutdownIsPublishedOnChangeOnly) {
  WriteScenarioConfig();
  CreateService();
  power_ = Bind();
  ObserverClient client;
  Observe(&client);
  client.Take();
  base::test::ScopedLogCapture log;
  // From an initial false, the calls true, true, false make two changes, so two messages and two
  // log lines are expected for three calls.
  service_->OnApproachingShutdownChanged(true);
  service_->OnApproachingShutdownChanged(true);
  service_->OnApproachingShutdownChanged(false);
  test::RunUntil([&] { return client.messages.size() == 2; });
  // The wait above stops at the second message. Settling gives a surplus third one time to arrive,
  // so that the comparison would catch it.
  Settle();
  EXPECT_EQ(client.Take(), (Messages{"approaching 1", "approaching 0"}));
  EXPECT_EQ(log.CountContaining("Change in approaching shutdown to: "), 2u);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Change in approaching shutdown to: 1"));
  // Starts as the opposite of the expected answer, so that the wait for false can end only when
  // the reply has really been written.
  bool approaching = true;
  power_->IsApproachingShutdown(base::BindOnce(
      [](bool* out, bool value) { *out = value; }, &approaching));
  test::RunUntil([&] { return !approaching; });
}

TEST_F(PowerServiceTest, NewObserversHearTheCurrentState) {
  // The first transition (to normal) and the "pogo" readings come while
  // the service is being built: recorded, and told to later observers.
  WriteScenarioConfig();
  CreateService();
  EXPECT_EQ(GetSystemProperty("glent.power.throttle_mode"), "'normal'");
  // These events come from construction alone, before any client is bound: mode 1 is normal and
  // reason 0 is undefined.
  EXPECT_EQ(metrics_->events(),
            (Messages{"Quillo.Platform.Power.PowerMode=1",
                      "Quillo.Platform.Power.PowerModeReason=0"}));
  power_ = Bind();
  ObserverClient client;
  Observe(&client);
  EXPECT_EQ(client.Take(), (Messages{"kPowerModeNormal kModeReasonUndefined",
                                     "approaching 0"}));
  // "pogo": the battery machine's constant sorts first. "battery": none
  // yet, so nothing at once.
  power_->AddShortCircuitTemperatureObserver(
      client.pogo_receiver.BindNewPipeAndPassRemote());
  power_->AddBatteryTemperatureObserver(
      client.battery_receiver.BindNewPipeAndPassRemote());
  test::RunUntil([&] { return !client.messages.empty(); });
  // Lets a battery message turn up if the service wrongly had one to send; the wait before it ends
  // with the first message of either kind.
  Settle();
  EXPECT_EQ(client.Take(), Messages{"temperature 25"});
  // Readings that arrive later reach the observers of their kind.
  test::RunUntil([&] { return battery_->temperature_observer_count() == 1; });
  battery_->SendTemperature(36.5f);
  WriteReading("pogo", 31000);
  // The sensor file is read again as time passes. Advancing the test clock by a second brings the
  // new 31000 in as 31, without waiting in real time.
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(1));
  test::RunUntil([&] { return client.messages.size() == 2; });
  // Two pipes: no order between them.
  Messages heard = client.Take();
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (Messages{"temperature 31", "temperature 36.5"}));
  // A later battery observer gets the latest reading at once.
  ObserverClient late;
  power_->AddBatteryTemperatureObserver(
      late.battery_receiver.BindNewPipeAndPassRemote());
  test::RunUntil([&] { return !late.messages.empty(); });
  EXPECT_EQ(late.Take(), Messages{"temperature 36.5"});
}

// Observers of each kind each hold a descriptor and are charged to the
// process that made the connection they came through. Bare pipe ends
// stand for them.
class PowerObserverBoundsTest : public PowerServiceTest {
 protected:
  using Remote = mojo::Remote<power_mojom::PowerService>;
  // Adds an observer of one kind over |remote| with the pipe end |pipe|.
  using AddFunction = void (*)(Remote&, mojo::ScopedMessagePipeHandle);
  // Lets the same test body run for each observer interface. The add function hides the
  // interface's type, and the name is the text the service uses in its log lines, so the two have
  // to agree.
  struct Kind {
    const char* name;
    AddFunction add;
    // Observers the service keeps of its own (the CPU mitigator's).
    size_t own;
  };
  // Taken from the service, so loop counts follow the limits. The expected log lines spell out 4
  // and 16, though, and need changing along with them.
  static constexpr size_t kPerProcess = PowerService::kObserverLimits.per_peer;
  static constexpr size_t kInAll = PowerService::kObserverLimits.in_all;

  static std::vector<Kind> Kinds() {
    return {
        {"power mode observer",
         [](Remote& remote, mojo::ScopedMessagePipeHandle pipe) {
           // The raw pipe end is wrapped as a remote of interface version 0. Nothing reads from
           // the other end, which is enough here: the tests look at whether the service keeps or
           // closes the pipe, not at what it sends.
           remote->AddPowerModeObserver(
               mojo::PendingRemote<power_mojom::PowerModeObserver>(
                   std::move(pipe), 0));
         },
         1},
        {"battery temperature observer",
         [](Remote& remote, mojo::ScopedMessagePipeHandle pipe) {
           remote->AddBatteryTemperatureObserver(
               mojo::PendingRemote<power_mojom::BatteryTemperatureObserver>(
                   std::move(pipe), 0));
         },
         0},
        {"short-circuit temperature observer",
         [](Remote& remote, mojo::ScopedMessagePipeHandle pipe) {
           remote->AddShortCircuitTemperatureObserver(
               mojo::PendingRemote<
                   power_mojom::ShortCircuitTemperatureObserver>(
                   std::move(pipe), 0));
         },
         0},
    };
  }

  // A new service; the observers before it are forgotten.
  void Start() {
    // The old service goes before the new one is made, which closes its observers' pipes. Clearing
    // ends_ makes the indexes start at 0 again, and the tests depend on that for their ranges.
    service_.reset();
    ends_.clear();
    CreateService();
  }

  // The service gets handle1 and the test keeps handle0 even if the observer is refused. The
  // position in ends_ is thus the order of adding, and a refusal shows as a closed peer.
  void AddObserver(const Kind& kind, Remote& remote) {
    mojo::MessagePipe pipe;
    kind.add(remote, std::move(pipe.handle1));
    ends_.push_back(std::move(pipe.handle0));
  }
  size_t OpenAmong(size_t from, size_t to) const {
    size_t open = 0;
    for (size_t i = from; i < to; ++i) open += !test::PeerHasClosed(ends_[i]);
    return open;
  }
  // Waits until |expected| of ends_[from, to) stay open: a pipe is open
  // until the service has taken its call.
  void ExpectOpenAmong(size_t from, size_t to, size_t expected) {
    // The count falls towards the expected value as calls are taken, so reaching it is not proof
    // that it stays there. The second check, after the pending tasks have run, catches a service
    // that closes more than it should.
    ASSERT_TRUE(base::test::RunUntilWithin(
        [&] { return OpenAmong(from, to) == expected; }));
    task_environment_.RunUntilIdle();
    EXPECT_EQ(OpenAmong(from, to), expected);
  }
  // Returns once the calls sent on |remote| before have been taken.
  static void WaitTaken(Remote& remote) {
    bool answered = false;
    // Works because calls on one pipe are handled in order: once this later call is answered, the
    // earlier ones have been taken. It says nothing about calls on other connections, so tests
    // wait on each remote separately.
    remote->IsApproachingShutdown(base::BindOnce(
        [](bool* answered, bool) { *answered = true; }, &answered));
    ASSERT_TRUE(base::test::RunUntilWithin([&] { return answered; }));
  }
  // The connections are made by a child process, so observers added over them are charged to the
  // child and not to the test. With a user given, the child runs as that user.
  std::vector<Remote> BindFromChild(size_t count,
                                    std::optional<uid_t> user = {}) {
    std::vector<Remote> remotes =
        test::BindFromChild<power_mojom::PowerService>(
            connector_.get(), kPowerServiceName, count, user);
    EXPECT_EQ(remotes.size(), count);
    return remotes;
  }

  // Ends of pipes whose other end the service was given, in order.
  std::vector<mojo::ScopedMessagePipeHandle> ends_;
};

// A client that opens many connections keeps its process's 4 of a kind
// however many it opens, so it cannot hold another process to fewer than
// that process's own 4; an observer of this process there from the start
// stays.
TEST_F(PowerObserverBoundsTest, AProcessKeepsItsBoundHoweverManyConnections) {
  WriteScenarioConfig();
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    Start();
    base::test::ScopedLogCapture log;
    Remote early = Bind();
    // This observer is at index 0 of ends_ and belongs to the test's own process, which is why the
    // later ranges start at 1.
    AddObserver(kind, early);
    WaitTaken(early);

    constexpr size_t kFloodConnections = 16;
    std::vector<Remote> flood = BindFromChild(kFloodConnections);
    for (Remote& connection : flood) AddObserver(kind, connection);
    for (Remote& connection : flood) WaitTaken(connection);
    // Sixteen connections of one process add one observer each; 4 stay open and 12 are closed. The
    // overall limit plays no part: even for mode observers there are 1 of the service's own, 1
    // early, 4 here and 4 from the next child, 10 in all against 16.
    ExpectOpenAmong(1, 1 + kFloodConnections, kPerProcess);
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             std::string("Refused a ") + kind.name +
                                 " and closed its pipe: its process has 4 "
                                 "(at most 4)"));

    std::vector<Remote> honest = BindFromChild(1);
    const size_t first = ends_.size();
    // The loop runs to kPerProcess inclusive, so five observers are sent and the fifth meets the
    // bound.
    for (size_t i = 0; i <= kPerProcess; ++i) AddObserver(kind, honest[0]);
    WaitTaken(honest[0]);
    ExpectOpenAmong(first, ends_.size(), kPerProcess);
    EXPECT_EQ(OpenAmong(0, 1), 1u);
  }
}

// A user that starts many processes, one observer of a kind each, takes
// all 16 with this process's; a process of another user still gets its 4,
// the newest of the first user's making way, and this process's stay.
TEST_F(PowerObserverBoundsTest, AUserWithManyProcessesMakesWayForAnotherUser) {
  // Starting a child under another user id needs root, so the test is skipped elsewhere.
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a child of another user";
  constexpr uid_t kNobody = 65534;
  WriteScenarioConfig();
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    Start();
    base::test::ScopedLogCapture log;
    Remote early = Bind();
    AddObserver(kind, early);
    WaitTaken(early);

    // Fills what is left below the overall limit after the service's own observers and the early
    // one: 16 - 1 - 1 = 14 for mode observers and 16 - 0 - 1 = 15 for the temperature kinds.
    const size_t hoarded = kInAll - kind.own - 1;
    std::vector<Remote> hoard;
    for (size_t i = 0; i < hoarded; ++i) {
      // A new process for each observer keeps every one of them far below the bound of 4 per
      // process, so that just the overall limit and the sharing between users are at work.
      std::vector<Remote> one = BindFromChild(1, kNobody);
      ASSERT_EQ(one.size(), 1u);
      hoard.push_back(std::move(one[0]));
      AddObserver(kind, hoard.back());
      // Waiting after each one makes the order of arrival certain. Which observers count as the
      // newest depends on it.
      WaitTaken(hoard.back());
    }
    ASSERT_EQ(OpenAmong(0, ends_.size()), kInAll - kind.own);

    // This child keeps the test's own user, root, and so is another user than the one that filled
    // the places.
    std::vector<Remote> honest = BindFromChild(1);
    const size_t first = ends_.size();
    for (size_t i = 0; i <= kPerProcess; ++i) AddObserver(kind, honest[0]);
    WaitTaken(honest[0]);
    // Five are sent. Four find room because four of the other user's are closed for them, and the
    // fifth is refused by the bound for its process.
    ExpectOpenAmong(first, ends_.size(), kPerProcess);
    // The first user's newest went.
    ExpectOpenAmong(1, first, hoarded - kPerProcess);
    // The count over the whole range could be right with the wrong ones closed. Checking that the
    // oldest are all open pins the closed ones to the last four: for mode observers, indexes 1 to
    // 10 stay and 11 to 14 go.
    EXPECT_EQ(OpenAmong(1, first - kPerProcess), hoarded - kPerProcess);
    EXPECT_EQ(OpenAmong(0, 1), 1u);
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_WARNING,
        std::string("Closed the newest ") + kind.name + " of a user that has " +
            std::to_string(hoarded) +
            ", the most, to keep another user's: 16 are kept (at most 16)"));
  }
}

TEST_F(PowerServiceTest, ThermalSensorValues) {
  WriteScenarioConfig();
  CreateService();
  power_ = Bind();
  std::optional<std::map<std::string, float>> values;
  power_->GetThermalSensorValues(base::BindOnce(
      [](std::optional<std::map<std::string, float>>* out,
         const std::map<std::string, float>& map) { *out = map; },
      &values));
  test::RunUntil([&] { return values.has_value(); });
  // The "pogo" file holds 30000, yet 25 is reported, the constant from the battery machine that
  // also reaches new observers. "soc" comes from its file, 50000 as 50.
  EXPECT_EQ(*values,
            (std::map<std::string, float>{{"pogo", 25.0f}, {"soc", 50.0f}}));
}

// The service has to come up and answer without a power manager: it logs the error, reports the
// mode as undefined and returns an empty map of sensor values, so callers are not left waiting.
TEST_F(PowerServiceTest, UnusablePowerManagerConfiguration) {
  const struct {
    const char* name;
    std::optional<std::string> contents;  // None: no file.
    const char* error;
  } cases[] = {
      {"missing", std::nullopt, "Could not read file to string"},
      {"not a configuration", std::string("\x0a\x05\x0a\x03", 4),
       "Could not parse proto from string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the preceding case, so that a case without contents really runs with no
    // file.
    base::DeleteFile(ScratchPath("power.pb"));
    if (c.contents) {
      ASSERT_TRUE(base::WriteFile(ScratchPath("power.pb"), *c.contents));
    }
    base::test::ScopedLogCapture log;
    CreateService();
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
    EXPECT_EQ(service_->power_manager(), nullptr);
    power_ = Bind();
    ObserverClient client;
    Observe(&client);
    EXPECT_EQ(client.Take(),
              (Messages{"kPowerModeUndefined kModeReasonUndefined",
                        "approaching 0"}));
    std::optional<size_t> count;
    power_->GetThermalSensorValues(base::BindOnce(
        [](std::optional<size_t>* out, const std::map<std::string, float>& m) {
          *out = m.size();
        },
        &count));
    test::RunUntil([&] { return count.has_value(); });
    EXPECT_EQ(*count, 0u);
    EXPECT_TRUE(
        log.Contains(logging::LOGGING_WARNING,
                     "Requested thermal sensor values but no power manager"));
    power_.reset();
    service_.reset();
  }
}

// A member is looked up by its literal name at the top level of the file. "cpu.enabled" is
// therefore absent even where "cpu" has such a member, and a top level that is a list has no
// members. A file that cannot be read or parsed gives a null reply along with an error in the log.
TEST_F(PowerServiceTest, MitigatorConfigurationMembers) {
  WriteScenarioConfig();
  const struct {
    const char* name;
    std::optional<std::string> file;  // None: no file.
    const char* member;
    // Compared as written JSON, so the spaces of the file are gone: {"enabled": true} comes back
    // as {"enabled":true}.
    std::optional<std::string> reply;  // As JSON; none for null.
    // $DIR stands for the scratch directory, whose path is known only at run time and is put in
    // before the comparison.
    std::string error;
  } cases[] = {
      {"a member", R"({"cpu": {"enabled": true, "x": [1, {"y": null}]}})",
       "cpu", R"({"enabled":true,"x":[1,{"y":null}]})", ""},
      {"a member of another type", R"({"cpu": 3, "gpu": "off"})", "gpu",
       R"("off")", ""},
      {"an absent member", R"({"cpu": {}})", "gpu", std::nullopt, ""},
      {"not a path", R"({"cpu": {"enabled": true}})", "cpu.enabled",
       std::nullopt, ""},
      {"top level not an object", R"([{"cpu": {}}])", "cpu", std::nullopt, ""},
      {"no file", std::nullopt, "cpu", std::nullopt,
       "Failed to read file $DIR/mitigators.json"},
      {"trailing comma", R"({"cpu": {},})", "cpu", std::nullopt,
       "Invalid json format: {\"cpu\": {},}"},
      {"comment", "{\"cpu\": {}} // x", "cpu", std::nullopt,
       "Invalid json format: {\"cpu\": {}} // x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::DeleteFile(ScratchPath("mitigators.json"));
    if (c.file) {
      ASSERT_TRUE(base::WriteFile(ScratchPath("mitigators.json"), *c.file));
    }
    base::test::ScopedLogCapture log;
    CreateService();
    power_ = Bind();
    // A null reply is a valid answer and leaves the value empty, so arrival needs a flag of its
    // own. Waiting for a value would hang on the cases that expect none.
    bool answered = false;
    std::optional<base::Value> reply;
    power_->GetMitigatorConfig(
        c.member, base::BindOnce(
                      [](bool* answered, std::optional<base::Value>* out,
                         std::optional<base::Value> value) {
                        *answered = true;
                        *out = std::move(value);
                      },
                      &answered, &reply));
    test::RunUntil([&] { return answered; });
    EXPECT_EQ(reply ? base::WriteJson(*reply) : std::nullopt, c.reply);
    if (!c.error.empty()) {
      std::string error = c.error;
      base::ReplaceSubstringsAfterOffset(&error, 0, "$DIR",
                                         temp_dir_.GetPath().value());
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, error));
    }
    power_.reset();
    service_.reset();
  }
}

// Uses a broker of its own at a separate path, so that it can be destroyed and replaced without
// disturbing the fixture's broker and connector.
TEST_F(PowerServiceTest, RegistersAgainAfterABrokerRestart) {
  WriteScenarioConfig();
  const std::string path = ScratchPath("restarting").value();
  auto broker = std::make_unique<ExternalMojoBroker>(path);
  std::unique_ptr<ExternalConnector> connector = test::ConnectTo(path);
  PowerService::Parts parts;
  parts.power_manager_config_path = ScratchPath("power.pb");
  parts.sys_info = std::make_unique<FakeQuilloSysInfo>();
  parts.metrics_logger = std::make_unique<FakeMetricsLogger>();
  PowerService service(connector.get(), std::move(parts));

  base::test::ScopedLogCapture log;
  // The old broker is destroyed before the new one is made, since both use the same path.
  broker.reset();
  broker = std::make_unique<ExternalMojoBroker>(path);
  // Replacing the broker does not by itself show that the service noticed. The warning does, and
  // the client below connects after that.
  test::RunUntil([&] {
    return log.Contains(logging::LOGGING_WARNING,
                        "Mojo broker connection reset.");
  });
  std::unique_ptr<ExternalConnector> client = test::ConnectTo(path);
  mojo::Remote<power_mojom::PowerService> remote;
  client->BindInterface(kPowerServiceName, remote.BindNewPipeAndPassReceiver(),
                        true);
  ObserverClient observer;
  remote->AddPowerModeObserver(
      observer.mode_receiver.BindNewPipeAndPassRemote());
  // A greeting over this remote shows that the new broker could route the name, which it can do
  // only if the service has registered with it. The mode is still normal, so the power manager
  // carried on through the restart.
  test::RunUntil([&] { return observer.messages.size() == 2; });
  EXPECT_EQ(observer.messages[0], "kPowerModeNormal kModeReasonUndefined");
}

TEST_F(PowerServiceTest, DebugCommands) {
  WriteScenarioConfig();
  // Each case sends one command to a newly built service, so a mock set by one case does not carry
  // over. An empty output together with failed stands for the usage text.
  const struct {
    const char* name;
    int build_type;
    std::vector<std::string> words;
    const char* output;
    bool failed;
    // What an observer hears, and the published mode afterwards.
    Messages heard;
    const char* mode_after;
    Messages logged;  // Among the lines logged.
  } cases[] = {
      {"not on an engineering build",
       1,
       {"querymode"},
       "\npower icli support only available on eng builds.\n\n",
       true,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
      {"no command",
       0,
       {},
       "",
       true,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
      {"unknown command",
       0,
       {"shutdown"},
       "",
       true,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
      {"a switch is not a command",
       0,
       {"--querymode"},
       "",
       true,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
      {"querymode",
       0,
       {"querymode"},
       "Current mode: kPowerModeNormal\nMode reason: kModeReasonUndefined\n",
       false,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
      {"mockmode without a mode",
       0,
       {"mockmode"},
       "Must provide id and mode for mocking\n",
       true,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
      {"mockmode with a reason",
       0,
       {"mockmode", "mildthrottle", "thermal"},
       "Set mode to mildthrottle\n",
       false,
       {"kPowerModeMildThrottle kModeReasonThermal"},
       "kPowerModeMildThrottle kModeReasonThermal",
       {"INFO: (Mocked) Mode transition: 'normal' -> 'throttle::mild' due to "
        "MODE_REASON_THERMAL"}},
      {"mockmode without a reason",
       0,
       {"mockmode", "coldshutdown"},
       "Set mode to coldshutdown\n",
       false,
       {"kPowerModeColdShutdown kModeReasonUndefined"},
       "kPowerModeColdShutdown kModeReasonUndefined",
       {"WARNING: did not recognize '' as reason",
        "INFO: (Mocked) Mode transition: 'normal' -> 'coldshutdown' due to "
        "MODE_REASON_UNSPECIFIED"}},
      {"mockmode with an unknown reason",
       0,
       {"mockmode", "hotshutdown", "heat"},
       "Set mode to hotshutdown\n",
       false,
       {"kPowerModeHotShutdown kModeReasonUndefined"},
       "kPowerModeHotShutdown kModeReasonUndefined",
       {"WARNING: did not recognize 'heat' as reason",
        "INFO: (Mocked) Mode transition: 'normal' -> 'hotshutdown' due to "
        "MODE_REASON_UNSPECIFIED"}},
      {"mockmode of an unknown mode",
       0,
       {"mockmode", "off", "battery"},
       "Unrecognized mode setting, deleting mocked mode.\n",
       true,
       {"kPowerModeUndefined kModeReasonBattery"},
       "kPowerModeNormal kModeReasonUndefined",
       {"INFO: (Mocked) Mode transition: 'normal' -> '' due to "
        "MODE_REASON_BATTERY"}},
      {"mockfloatinput without an input",
       0,
       {"mockfloatinput", "heat"},
       "Must provide state machine name and input name for mocking\n",
       true,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
      {"mockfloatinput of an unknown machine",
       0,
       {"mockfloatinput", "cold", "soc", "1"},
       "Mocking input was unsuccessful, check logs for details",
       true,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
      {"mockfloatinput",
       0,
       {"mockfloatinput", "heat", "soc", "86"},
       "",
       false,
       {"kPowerModeMildThrottle kModeReasonThermal"},
       "kPowerModeMildThrottle kModeReasonThermal",
       {}},
      {"mockboolinput",
       0,
       {"mockboolinput", "battery", "saver", "1"},
       "",
       false,
       {"kPowerModeMildThrottle kModeReasonBattery"},
       "kPowerModeMildThrottle kModeReasonBattery",
       {}},
      {"mockboolinput with a word",
       0,
       {"mockboolinput", "battery", "saver", "yes"},
       "",
       false,
       {},
       "kPowerModeNormal kModeReasonUndefined",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreateService(c.build_type);
    power_ = Bind();
    ObserverClient client;
    Observe(&client);
    // The battery level is known, the battery-saver mode not yet.
    test::RunUntil([&] { return battery_->observer_count() == 1; });
    battery_->SendStatus(0.5f, 60.0f);
    Settle();
    client.Take();
    base::test::ScopedLogCapture log;
    const PowerCliResult result = RunPowerCommand(connector_.get(), c.words);
    std::string output = c.output;
    // A command that succeeds silently also has an empty output, so failed has to be looked at
    // too. Only a failed case with no text of its own is compared with the invalid-command message
    // and the usage.
    if (!c.failed || !output.empty()) {
      EXPECT_EQ(result.output, output);
    } else {
      EXPECT_EQ(result.output,
                std::string("\nInvalid Command\n") + PowerCliResponder::kUsage);
    }
    EXPECT_EQ(result.failed, c.failed);
    // Other lines may be logged by the command or by the service, so the expected ones need only
    // be among them.
    EXPECT_THAT(testing_support::LogLines(log),
                testing::IsSupersetOf(c.logged));
    Settle();
    EXPECT_EQ(client.Take(), c.heard);
    std::ostringstream mode;
    // Asks again instead of trusting the last message, because the two can differ. After mocking
    // the unknown mode "off", the observer has heard undefined with the battery reason, but the
    // mock has been deleted and the query gives normal again.
    const auto now = QueryMode();
    mode << now.first << " " << now.second;
    EXPECT_EQ(mode.str(), c.mode_after);
    power_.reset();
    service_.reset();
  }
}

// A leading N is the minus sign of a mocked value: "N21" is -21. Text that gives no number,
// including "N" alone and "-3", counts as no value, and the command then removes the override
// instead of setting one.
TEST_F(PowerServiceTest, MockedInputValues) {
  WriteScenarioConfig();
  CreateService();
  const PowerManager* manager = service_->power_manager();
  // Belongs to the service's power manager, so it is valid for the whole loop because this test
  // keeps one service for all cases.
  const PowerStateMachine* heat = manager->GetStateMachine("heat");
  const struct {
    const char* value;  // nullptr: none given.
    std::optional<float> reading;
    const char* logged;
  } cases[] = {
      {"N21", -21.0f,
       "Mock float input received. state_machine:heat sensor:soc]:-21.000000"},
      {"72.5", 72.5f,
       "Mock float input received. state_machine:heat sensor:soc]:72.500000"},
      {"N", std::nullopt,
       "Mock float input received. state_machine:heat sensor:soc]:NULL"},
      {nullptr, std::nullopt,
       "Mock float input received. state_machine:heat sensor:soc]:NULL"},
      {"-3", std::nullopt,
       "Mock float input received. state_machine:heat sensor:soc]:NULL"},
      // Beyond the float range: the largest float of its sign.
      {"1e39", std::numeric_limits<float>::max(),
       "Mock float input received. state_machine:heat sensor:soc]:"
       "340282346638528859811704183484516925440.000000"},
      {"N1e39", std::numeric_limits<float>::lowest(),
       "Mock float input received. state_machine:heat sensor:soc]:"
       "-340282346638528859811704183484516925440.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "none");
    // A fresh reading from the file first, so that an override shows.
    WriteReading("soc", 40000);
    task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(1));
    // Puts an override of -1 in place first. A case that removes the override then has something
    // to remove, and -1 is a value that neither the file's 40 nor its 41 could be mistaken for.
    ASSERT_TRUE(RunPowerCommand(connector_.get(),
                                {"mockfloatinput", "heat", "soc", "N1"})
                    .failed == false);
    base::test::ScopedLogCapture log;
    std::vector<std::string> words = {"mockfloatinput", "heat", "soc"};
    if (c.value) words.push_back(c.value);
    EXPECT_FALSE(RunPowerCommand(connector_.get(), words).failed);
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, c.logged));
    // A removed override leaves its value until the file reports again.
    EXPECT_EQ(heat->readings().at("soc"), c.reading.value_or(-1.0f));
    WriteReading("soc", 41000);
    task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(1));
    // A set override outlasts the new report, so 72.5 stays although the file now says 41000.
    // After a removal, the file's 41 takes the place of the leftover -1.
    EXPECT_EQ(heat->readings().at("soc"), c.reading.value_or(41.0f));
    // Removes the override this case may have set, so that the file's reading counts again when
    // the next case starts.
    RunPowerCommand(connector_.get(), {"mockfloatinput", "heat", "soc"});
  }
}

// Without a power manager (no configuration file) the input mocks have
// nothing to mock, whatever their arguments.
TEST_F(PowerServiceTest, InputMocksNeedAPowerManager) {
  // No configuration has been written, so the service is built without a power manager.
  CreateService();
  ASSERT_EQ(service_->power_manager(), nullptr);
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{
           {"mockfloatinput", "heat", "soc", "86"},
           {"mockboolinput", "battery", "saver", "1"},
           {"mockfloatinput"},
       }) {
    SCOPED_TRACE(words[0] + " with " + std::to_string(words.size() - 1) +
                 " arguments");
    // The missing manager is noticed before the arguments are checked: "mockfloatinput" alone gets
    // this message too, and not the one about missing names that it gets when a manager exists.
    const PowerCliResult result = RunPowerCommand(connector_.get(), words);
    EXPECT_EQ(result.output, "No power manager\n");
    EXPECT_TRUE(result.failed);
  }
}

// The value needs a unit, so "30" and "soon" give no interval while "1m30s" is 90 seconds and
// "1.5h" is 90 minutes. "0s" is a valid interval of zero and has to stay distinct from no
// interval.
TEST(PowerServiceSwitchTest, TempLoggingInterval) {
  const struct {
    const char* value;  // nullptr: no switch.
    std::optional<base::TimeDelta> interval;
  } cases[] = {
      {nullptr, std::nullopt},
      {"30s", base::TimeDelta::FromSeconds(30)},
      {"1m30s", base::TimeDelta::FromSeconds(90)},
      {"500ms", base::TimeDelta::FromMilliseconds(500)},
      {"1.5h", base::TimeDelta::FromMinutes(90)},
      {"0s", base::TimeDelta()},
      {"30", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "none");
    // Created anew in each pass, so the switch appended for one case is gone before the next and
    // the nullptr case sees none.
    base::test::ScopedCommandLine command_line;
    // Tests the pointer and not the text: the empty string is still appended as a switch without a
    // value, a different case from having no switch, though both give no interval.
    if (c.value) {
      command_line.GetProcessCommandLine()->AppendSwitchASCII(
          kTempLoggingIntervalSwitch, c.value);
    }
    EXPECT_EQ(GetTempLoggingInterval(), c.interval);
  }
}

// The service as the process makes it, on a machine without the device's
// configuration files: it runs without a power manager.
TEST_F(PowerServiceTest, CreatedAsTheProcessDoes) {
  base::test::ScopedCommandLine command_line;
  base::test::ScopedLogCapture log;
  std::unique_ptr<PowerService> service = CreatePowerService(connector_.get());
  power_ = Bind();
  EXPECT_EQ(QueryMode(), std::make_pair(PowerMode::kPowerModeUndefined,
                                        ModeReason::kModeReasonUndefined));
  // The service is built here on its fixed path and not on the scratch directory, so the error is
  // expected only where that file does not exist.
  if (!base::PathExists(base::FilePath(kPowerManagerConfigPath))) {
    EXPECT_TRUE(
        log.Contains(logging::LOGGING_ERROR, "Could not read file to string"));
  }
}

}  // namespace
}  // namespace ondrel
