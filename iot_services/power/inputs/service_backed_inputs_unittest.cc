// The inputs fed by the battery, chime-battery and connectivity-manager
// services, against stand-ins of those services on a broker.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "iot_services/power/inputs/battery_sensors.h"
#include "iot_services/power/inputs/battery_service_client.h"
#include "iot_services/power/inputs/chime_battery_active_sensor.h"
#include "iot_services/power/inputs/low_battery_mode_sensor.h"
#include "iot_services/power/inputs/recording_observer.h"
#include "iot_services/power/power_test_environment.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;
using Calls = std::vector<std::string>;

// Takes the operator as a plain number so that a test can loop over them. Bool inputs do not look
// at the threshold.
config::InputCondition Condition(int op, float threshold = 0) {
  config::InputCondition condition;
  condition.set_operator_(static_cast<config::ConditionOperator>(op));
  condition.set_threshold(threshold);
  return condition;
}

class ServiceBackedInputsTest : public testing::Test,
                                public PowerTestEnvironment {
 protected:
  // The battery inputs, all on one client.
  void CreateBatteryInputs() {
    battery_client_ = std::make_unique<BatteryServiceClient>(connector_.get());
    config::BatteryTemperatureSensor temperature_config;
    temperature_config.set_name("battery");
    level_ = std::make_unique<BatteryLevelSensor>(
        config::BatteryLevelSensor(), &observer_, battery_client_.get());
    temperature_ = std::make_unique<BatteryTemperatureSensor>(
        temperature_config, &observer_, battery_client_.get());
    runtime_ = std::make_unique<BatteryRemainingRuntimeSensor>(
        config::BatteryRemainingRuntimeSensor(), &observer_,
        battery_client_.get());
    // The single client registers twice per connection, though three inputs share it. Waiting for
    // both registrations keeps a test from sending a notification before the client is listening.
    test::RunUntil([&] { return battery_->registrations() == 2; });
  }

  void CreateChimeInput() {
    chime_client_ =
        std::make_unique<ChimeBatteryServiceClient>(connector_.get());
    chime_active_ = std::make_unique<ChimeBatteryActiveSensor>(
        chime_client_.get(), &observer_);
    test::RunUntil([&] { return chime_->registrations() == 1; });
  }

  void CreateLowBatteryModeInput() {
    low_battery_mode_ = std::make_unique<LowBatteryModeSensor>(
        config::LowBatteryModeSensor(), &observer_, connector_.get());
    test::RunUntil([&] { return manager_->subscriber_count() == 1; });
  }

  // The order matters: members are destroyed in reverse, so each input goes before the client it
  // was given, and the observer goes last.
  RecordingObserver observer_;
  std::unique_ptr<BatteryServiceClient> battery_client_;
  std::unique_ptr<BatteryLevelSensor> level_;
  std::unique_ptr<BatteryTemperatureSensor> temperature_;
  std::unique_ptr<BatteryRemainingRuntimeSensor> runtime_;
  std::unique_ptr<ChimeBatteryServiceClient> chime_client_;
  std::unique_ptr<ChimeBatteryActiveSensor> chime_active_;
  std::unique_ptr<LowBatteryModeSensor> low_battery_mode_;
};

TEST_F(ServiceBackedInputsTest, NoValueBeforeTheFirstNotification) {
  CreateBatteryInputs();
  CreateChimeInput();
  CreateLowBatteryModeInput();
  Settle();
  // These ask whether the optional is empty. One that holds false would count as true here, so a
  // chime input that already answered "inactive" would fail the check.
  EXPECT_FALSE(level_->GetValue());
  EXPECT_FALSE(temperature_->GetValue());
  EXPECT_FALSE(runtime_->GetValue());
  EXPECT_FALSE(chime_active_->GetValue());
  EXPECT_FALSE(low_battery_mode_->GetValue());
  // 0 and 1 are the truth operators, 2 to 7 the comparisons. Each input gets just the operators
  // that fit it, so the missing result comes from the missing value and not from a refused
  // operator.
  for (int op = 0; op <= 7; ++op) {
    SCOPED_TRACE(op);
    const StateMachineInput* float_input = level_.get();
    const StateMachineInput* bool_input = chime_active_.get();
    if (op >= 2)
      EXPECT_EQ(float_input->Evaluate(Condition(op)), std::nullopt);
    else
      EXPECT_EQ(bool_input->Evaluate(Condition(op)), std::nullopt);
  }
  EXPECT_TRUE(observer_.Take().empty());
}

TEST_F(ServiceBackedInputsTest, BatteryNotificationsFeedTheInputs) {
  base::test::ScopedLogCapture log;
  CreateBatteryInputs();
  // The steps build on each other: every row lists the full state after it, including values that
  // an earlier step set. The level is the sent fraction times 100, so 0.125 becomes 12.5, and a
  // runtime sent as -1 reads as 525600. The first status gives two updates, one for the level and
  // one for the runtime; later ones give an update just for what changed.
  const struct {
    const char* name;
    std::function<void(FakeBatteryService*)> send;
    Calls calls;
    std::optional<float> level, temperature, runtime;
    size_t level_lines;
  } steps[] = {
      {"first status",
       [](auto* s) { s->SendStatus(0.5f, -1.0f); },
       {"update", "update"},
       50.0f,
       std::nullopt,
       525600.0f,
       1},
      {"same status",
       [](auto* s) { s->SendStatus(0.5f, -1.0f); },
       {},
       50.0f,
       std::nullopt,
       525600.0f,
       1},
      {"runtime known",
       [](auto* s) { s->SendStatus(0.5f, 120.0f); },
       {"update"},
       50.0f,
       std::nullopt,
       120.0f,
       1},
      {"level falls",
       [](auto* s) { s->SendStatus(0.125f, 120.0f); },
       {"update"},
       12.5f,
       std::nullopt,
       120.0f,
       2},
      {"temperature",
       [](auto* s) { s->SendTemperature(31.5f); },
       {"changed battery 31.5", "update"},
       12.5f,
       31.5f,
       120.0f,
       2},
      {"same temperature",
       [](auto* s) { s->SendTemperature(31.5f); },
       {},
       12.5f,
       31.5f,
       120.0f,
       2},
      {"notifications the inputs ignore",
       [](auto* s) { s->SendIgnoredNotifications(); },
       {},
       12.5f,
       31.5f,
       120.0f,
       2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.send(battery_.get());
    Settle();
    EXPECT_EQ(observer_.Take(), step.calls);
    EXPECT_EQ(level_->GetValue(), step.level);
    EXPECT_EQ(temperature_->GetValue(), step.temperature);
    EXPECT_EQ(runtime_->GetValue(), step.runtime);
    // The capture spans all steps, so this is a running total: it stays at 1 while the level is 50
    // and becomes 2 when it falls to 12.5.
    EXPECT_EQ(log.CountContaining("Received battery charge level: "),
              step.level_lines);
  }
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO, "Received battery charge level: 50"));
  // The level is 12.5 after the last step, which is below 15.
  EXPECT_EQ(level_->Evaluate(Condition(config::OPERATOR_LESS, 15)), true);
}

TEST_F(ServiceBackedInputsTest, ChimeActivityReportsEveryNotification) {
  CreateChimeInput();
  // Unlike the battery inputs, this one reports a repeated value too: two equal notifications, two
  // updates. The ignored notification carries false and must neither report nor overwrite the
  // true.
  chime_->SendActive(true);
  chime_->SendActive(true);
  chime_->SendIgnoredNotification(false);
  Settle();
  EXPECT_EQ(observer_.Take(), (Calls{"update", "update"}));
  EXPECT_EQ(chime_active_->GetValue(), true);
  chime_->SendActive(false);
  Settle();
  EXPECT_EQ(chime_active_->GetValue(), false);
  EXPECT_EQ(chime_active_->Evaluate(Condition(config::OPERATOR_IS_FALSE)),
            true);
}

TEST_F(ServiceBackedInputsTest, BatterySaverModeIsSubscribedAndFollowed) {
  base::test::ScopedLogCapture log;
  CreateLowBatteryModeInput();
  // The helper has waited for the subscription, so entry 0 exists; the assertion guards the index
  // below.
  ASSERT_EQ(manager_->subscriptions().size(), 1u);
  const auto& subscription = manager_->subscriptions()[0];
  EXPECT_EQ(subscription.client_name, "power_service");
  EXPECT_EQ(subscription.primary_kinds,
            std::vector<vdsm::PrimaryEventKind>{
                vdsm::PrimaryEventKind::kBatterySaverMode});
  EXPECT_TRUE(subscription.secondary_kinds.empty());

  // The sensor logs before it compares, so the repeated mode gives two log lines but one update.
  // The other notifications add neither.
  manager_->SendBatterySaverMode(true);
  manager_->SendBatterySaverMode(true);
  manager_->SendOtherNotifications();
  Settle();
  EXPECT_EQ(observer_.Take(), Calls{"update"});
  EXPECT_EQ(log.CountContaining("Received battery saver mode: 1"), 2u);
  EXPECT_EQ(low_battery_mode_->GetValue(), true);
  manager_->SendBatterySaverMode(false);
  Settle();
  EXPECT_EQ(observer_.Take(), Calls{"update"});
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO, "Received battery saver mode: 0"));
}

TEST_F(ServiceBackedInputsTest, RefusedSubscriptionIsRetriedAfterOneSecond) {
  // A single false among the results means refused, so {true, false} is retried just like {false}.
  // With no results there is no false to find, and the subscription stands.
  const struct {
    const char* name;
    std::vector<bool> results;
    bool retried;
  } cases[] = {
      {"accepted", {true}, false},
      {"one kind refused", {true, false}, true},
      {"all refused", {false}, true},
      {"no results", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    manager_->set_primary_results(c.results);
    // The manager keeps its list of subscriptions across the cases, so each case counts from where
    // the previous one ended.
    const size_t before = manager_->subscriptions().size();
    low_battery_mode_ = std::make_unique<LowBatteryModeSensor>(
        config::LowBatteryModeSensor(), &observer_, connector_.get());
    test::RunUntil([&] { return manager_->subscriptions().size() > before; });
    const base::TimeTicks subscribed = base::TimeTicks::Now();
    // Stops 10 ms short of the one-second retry; the next step goes to 1010 ms, past the first
    // retry but well before a second one. That gives one more subscription for a refused case and
    // none for an accepted one.
    task_environment_.FastForwardBy(base::TimeDelta::FromMilliseconds(990));
    EXPECT_EQ(manager_->subscriptions().size(), before + 1);
    task_environment_.FastForwardBy(base::TimeDelta::FromMilliseconds(20));
    EXPECT_EQ(manager_->subscriptions().size(), before + (c.retried ? 2 : 1));
    // The retried subscription is refused again.
    EXPECT_EQ(log.CountContaining("Could not subscribe to vdsm!"),
              c.retried ? 2u : 0u);
    if (c.retried) {
      EXPECT_GE(base::TimeTicks::Now() - subscribed,
                LowBatteryModeSensor::kRetryDelay);
    }
    // Ends the sensor together with its retry timer, which would otherwise subscribe again during
    // the next case and spoil its count.
    low_battery_mode_.reset();
  }
}

TEST_F(ServiceBackedInputsTest, ServiceRestartKeepsTheValues) {
  base::test::ScopedLogCapture log;
  CreateBatteryInputs();
  CreateChimeInput();
  CreateLowBatteryModeInput();
  battery_->SendStatus(0.5f, 60.0f);
  battery_->SendTemperature(20.0f);
  chime_->SendActive(true);
  manager_->SendBatterySaverMode(true);
  // Lets the values arrive before the pipes are dropped; the checks further down need them to be
  // in place.
  Settle();

  battery_->DropClients();
  chime_->DropClients();
  manager_->DropClients();
  test::RunUntil([&] {
    // The counts go on from those before the drop: the battery client adds its pair of
    // registrations, 2 + 2, and the chime client its one, 1 + 1.
    return battery_->registrations() == 4 && chime_->registrations() == 2 &&
           manager_->subscriber_count() == 1;
  });
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Lost the battery service, reconnecting."));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Lost the chime battery service, reconnecting."));
  // This list keeps the dropped subscription as well, whereas subscriber_count() is back at 1.
  EXPECT_EQ(manager_->subscriptions().size(), 2u);
  EXPECT_EQ(level_->GetValue(), 50.0f);
  EXPECT_EQ(temperature_->GetValue(), 20.0f);
  EXPECT_EQ(runtime_->GetValue(), 60.0f);
  EXPECT_EQ(chime_active_->GetValue(), true);
  EXPECT_EQ(low_battery_mode_->GetValue(), true);

  observer_.Take();
  // The runtime is still 60, so only the level, from 50 to 25, gives an update. It also shows that
  // the new registration works.
  battery_->SendStatus(0.25f, 60.0f);
  Settle();
  EXPECT_EQ(observer_.Take(), Calls{"update"});
  EXPECT_EQ(level_->GetValue(), 25.0f);
}

// Each client against a peer that refuses every bind: asked at once, then
// less and less often; once the peer answers again, the next loss is
// reconnected at once.
TEST_F(ServiceBackedInputsTest, RefusingPeersAreAskedLessAndLessOften) {
  // Each row creates its client only when its turn comes, after the peer has been told to refuse,
  // so that the very first bind fails too.
  const struct {
    const char* name;
    FakePeerService* peer;
    std::function<void()> create;
    std::function<void()> answer;  // A message that shows the peer works.
  } cases[] = {
      {"battery", battery_.get(),
       [&] {
         battery_client_ =
             std::make_unique<BatteryServiceClient>(connector_.get());
       },
       [&] { battery_->SendTemperature(1.0f); }},
      {"chime battery", chime_.get(),
       [&] {
         chime_client_ =
             std::make_unique<ChimeBatteryServiceClient>(connector_.get());
       },
       [&] { chime_->SendActive(true); }},
      {"connectivity manager", manager_.get(),
       [&] {
         low_battery_mode_ = std::make_unique<LowBatteryModeSensor>(
             config::LowBatteryModeSensor(), &observer_, connector_.get());
       },
       [] {}},  // The subscription's reply.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.peer->set_refuse_binds(true);
    const int before = c.peer->binds();
    c.create();
    // Ten binds make nine gaps, one for each entry of the table below. The count is relative
    // because the peer may have been bound before.
    test::RunUntil([&] { return c.peer->binds() >= before + 10; });
    const std::vector<base::TimeTicks>& times = c.peer->bind_times();
    // The first retry is immediate, the next waits 100 ms, and the wait then doubles up to 3200.
    // Doubling again would give 6400, but the wait stops at 5000.
    const int64_t expected_ms[] = {0,    100,  200,  400, 800,
                                   1600, 3200, 5000, 5000};
    for (size_t i = 0; i < std::size(expected_ms); ++i) {
      const int64_t gap =
          (times[before + i + 1] - times[before + i]).InMilliseconds();
      // A gap may run up to 10 ms late but never early: for 100 ms, anything from 100 to 110
      // passes.
      EXPECT_GE(gap, expected_ms[i]) << "gap " << i;
      EXPECT_LE(gap, expected_ms[i] + 10) << "gap " << i;
    }

    c.peer->set_refuse_binds(false);
    const int refused = c.peer->binds();
    // The client is still waiting out a long gap, so its next bind comes by itself, and this time
    // it is accepted.
    test::RunUntil([&] { return c.peer->binds() > refused; });
    Settle();
    // An accepted bind is not yet proof that the peer works; a message is. For the connectivity
    // manager, the reply to Subscribe() has already done this.
    c.answer();
    Settle();
    const int accepted = c.peer->binds();
    const base::TimeTicks dropped = base::TimeTicks::Now();
    c.peer->DropClients();
    test::RunUntil([&] { return c.peer->binds() > accepted; });
    // Within 10 ms rather than after the 5000 ms reached above: the backoff has started over.
    EXPECT_LE(base::TimeTicks::Now() - dropped,
              base::TimeDelta::FromMilliseconds(10));
  }
}

// A notification that breaks the wire contract closes its pipe; the input
// says so and registers again, and later notifications get through.
TEST_F(ServiceBackedInputsTest, MalformedNotificationsLeadToANewRegistration) {
  CreateBatteryInputs();
  CreateChimeInput();
  CreateLowBatteryModeInput();
  // The inputs live through all the cases, so the registration counts add up: each battery case
  // adds a pair, from 2 to 4 to 6, while the chime and the manager each go from 1 to 2. Reordering
  // the battery rows means changing their counts.
  const struct {
    const char* name;
    std::function<bool()> send_malformed;
    std::function<bool()> registered_again;
    std::function<void()> send_good;
    // No input has a value before its good notification, and an empty optional equals none of
    // these values, not even false. The condition therefore cannot hold too early.
    std::function<bool()> good_arrived;
    const char* warning;
  } cases[] = {
      {"battery status", [&] { return battery_->SendMalformedStatus(); },
       [&] { return battery_->registrations() == 4; },
       [&] { battery_->SendStatus(0.75f, 1.0f); },
       [&] { return level_->GetValue() == 75.0f; },
       "Battery notifications stopped, reconnecting to the battery service."},
      {"battery temperature",
       [&] { return battery_->SendMalformedTemperature(); },
       [&] { return battery_->registrations() == 6; },
       [&] { battery_->SendTemperature(40.0f); },
       [&] { return temperature_->GetValue() == 40.0f; },
       "Battery notifications stopped, reconnecting to the battery service."},
      {"chime activity", [&] { return chime_->SendMalformedActive(); },
       [&] { return chime_->registrations() == 2; },
       [&] { chime_->SendActive(false); },
       [&] { return chime_active_->GetValue() == false; },
       "Chime battery notifications stopped, reconnecting to the chime "
       "battery service."},
      {"battery saver mode",
       [&] { return manager_->SendMalformedBatterySaverMode(); },
       [&] { return manager_->subscriptions().size() == 2; },
       [&] { manager_->SendBatterySaverMode(true); },
       [&] { return low_battery_mode_->GetValue() == true; },
       "Battery saver notifications stopped, subscribing again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case: both battery rows expect the same warning, so the first one's
    // line would otherwise satisfy the second, and the failure count would be 2.
    base::test::ScopedLogCapture log;
    ASSERT_TRUE(c.send_malformed());
    test::RunUntil(c.registered_again);
    EXPECT_EQ(log.CountContaining("deserialisation failure"), 1u);
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING, c.warning));
    // Lets the new registration finish before the good notification is sent.
    Settle();
    c.send_good();
    test::RunUntil(c.good_arrived);
  }
}

}  // namespace
}  // namespace ondrel
