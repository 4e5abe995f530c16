// The power subsystem as the daemon runs it: the power service over the
// dock's own configuration, its temperature files driven under mock time,
// the battery, chime-battery and connectivity-manager stand-ins and a
// metrics receiver on the broker, the CPU mitigator switching core files,
// and an observer in another client of the broker hearing the modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_environment_variable_override.h"
#include "iot_services/metrics/fake_metrics_receiver_service.h"
#include "iot_services/power/power_cli_test_client.h"
#include "iot_services/power/power_service.h"
#include "iot_services/power/power_test_support.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "service_base/system_property.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"

namespace ondrel {
namespace {

namespace power_mojom = iot::power::mojom;
using power_mojom::ModeReason;
using power_mojom::PowerMode;

constexpr char kMitigatorConfig[] = R"({
  "cpu": {
    "enabled": true,
    "core_filenames": {"cpu2": "$DIR/cpu2", "cpu3": "$DIR/cpu3"},
    "normal": {"cores_enabled": ["cpu2", "cpu3"]},
    "throttle": {"cores_enabled": ["cpu2"], "cores_disabled": ["cpu3"]},
    "shutdown": {"cores_disabled": ["cpu2", "cpu3"]}
  },
  "gpu": {"enabled": false}
})";

// What a client of the service in another process hears.
class DockObserver : public power_mojom::PowerModeObserver,
                     public power_mojom::ShortCircuitTemperatureObserver {
 public:
  void OnModeChanged(PowerMode mode, ModeReason reason) override {
    std::ostringstream text;
    text << mode << " " << reason;
    modes.push_back(text.str());
  }
  void OnApproachingShutdownChanged(bool approaching) override {
    approaching_shutdown.push_back(approaching);
  }
  void OnTemperatureChanged(float temperature) override {
    pogo.push_back(temperature);
  }

  std::vector<std::string> modes;
  std::vector<bool> approaching_shutdown;
  std::vector<float> pogo;
  mojo::Receiver<power_mojom::PowerModeObserver> mode_receiver{this};
  mojo::Receiver<power_mojom::ShortCircuitTemperatureObserver> pogo_receiver{
      this};
};

class PowerSubsystemTest : public testing::Test, public PowerTestEnvironment {
 protected:
  PowerSubsystemTest()
      : property_store_("PROPERTY_STANDIN_DIR",
                        temp_dir_.GetPath().Append("properties").value()) {
    CHECK(base::CreateDirectory(temp_dir_.GetPath().Append("properties")));
    peers_connector_->RegisterService("usb_dock", &metrics_receiver_);
    // The dock's configuration, on scratch temperature files.
    iot::power::config::PowerManagerConfig config =
        ReadConfig(DEFAULT_POWER_CONFIG);
    UseScratchFiles(&config);
    CHECK(base::WriteFile(Scratch("power_manager_config.pb"),
                          config.SerializeAsString()));
    std::string mitigators = kMitigatorConfig;
    base::ReplaceSubstringsAfterOffset(&mitigators, 0, "$DIR",
                                       temp_dir_.GetPath().value());
    CHECK(base::WriteFile(Scratch("power_mitigators_config.json"), mitigators));
    for (const char* core : {"cpu2", "cpu3"})
      CHECK(base::WriteFile(Scratch(core), "1"));
    WriteReading("soc", 45000);
    WriteReading("pogo", 30000);
  }

  base::FilePath Scratch(const std::string& name) const {
    return temp_dir_.GetPath().Append(name);
  }
  std::string Cores() {
    std::string cpu2, cpu3;
    base::ReadFileToString(Scratch("cpu2"), &cpu2);
    base::ReadFileToString(Scratch("cpu3"), &cpu3);
    return cpu2 + cpu3;
  }

  void StartService() {
    PowerService::Parts parts;
    parts.power_manager_config_path = Scratch("power_manager_config.pb");
    parts.mitigator_config_path = Scratch("power_mitigators_config.json");
    parts.sys_info = std::make_unique<FakeQuilloSysInfo>();
    service_ =
        std::make_unique<PowerService>(connector_.get(), std::move(parts));
  }

  // The dock's side: another connector on the broker.
  void ConnectDock() {
    dock_connector_ = test::ConnectInProcess(broker_.get());
    dock_connector_->BindInterface(kPowerServiceName,
                                   power_.BindNewPipeAndPassReceiver(), true);
    power_->AddPowerModeObserver(
        observer_.mode_receiver.BindNewPipeAndPassRemote());
    power_->AddShortCircuitTemperatureObserver(
        observer_.pogo_receiver.BindNewPipeAndPassRemote());
  }

  void WaitForMode(const std::string& mode) {
    test::RunUntil([&] {
      return !observer_.modes.empty() && observer_.modes.back() == mode;
    });
  }

  bool Recorded(const std::string& call) {
    const auto& calls = metrics_receiver_.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  base::ScopedEnvironmentVariableOverride property_store_;
  FakeMetricsReceiverService metrics_receiver_;
  std::unique_ptr<PowerService> service_;
  std::unique_ptr<ExternalConnector> dock_connector_;
  mojo::Remote<power_mojom::PowerService> power_;
  DockObserver observer_;
};

TEST_F(PowerSubsystemTest, ModesFollowTheTemperaturesAndTheBattery) {
  StartService();
  ConnectDock();
  WaitForMode("kPowerModeNormal kModeReasonUndefined");
  test::RunUntil([&] {
    return battery_->registrations() == 2 &&
           manager_->subscriber_count() == 1 && !observer_.pogo.empty();
  });
  EXPECT_EQ(observer_.pogo.front(), 30.0f);
  EXPECT_EQ(observer_.approaching_shutdown, std::vector<bool>{false});
  EXPECT_EQ(GetSystemProperty("glent.power.throttle_mode"), "'normal'");
  test::RunUntil([&] {
    return Recorded("PostEventWithValue(Quillo.Platform.Power.PowerMode,1)");
  });
  battery_->SendStatus(0.8f, -1.0f);
  battery_->SendTemperature(24.0f);
  manager_->SendBatterySaverMode(false);

  // The SoC warms up: once the filter's window is full, its median of
  // five polls crosses 85 on the third poll of the new value.
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(5));
  WriteReading("soc", 90000);
  const base::TimeTicks warmed = base::TimeTicks::Now();
  WaitForMode("kPowerModeMildThrottle kModeReasonThermal");
  EXPECT_GT(base::TimeTicks::Now() - warmed, base::TimeDelta::FromSeconds(2));
  EXPECT_LE(base::TimeTicks::Now() - warmed, base::TimeDelta::FromSeconds(3));
  EXPECT_EQ(GetSystemProperty("glent.power.throttle_mode"), "'throttle::mild'");
  EXPECT_EQ(GetSystemProperty("glent.power.throttle_reason"), "thermal");
  test::RunUntil([&] {
    return Recorded("PostEventWithValue(Quillo.Platform.Power.PowerMode,10)") &&
           Recorded(
               "PostEventWithValue(Quillo.Platform.Power.PowerModeReason,1)");
  });
  // The mitigator applies the throttle section.
  test::RunUntil([&] { return Cores() == "10"; });

  // The battery saver on top of a warm SoC: the stronger throttle.
  manager_->SendBatterySaverMode(true);
  WaitForMode("kPowerModeExtremeThrottle kModeReasonThermal");

  // The pogo pins heat up: a short circuit.
  WriteReading("pogo", 70000);
  WaitForMode("kPowerModeEmergencyThrottle kModeReasonShortCircuit");
  EXPECT_EQ(observer_.pogo.back(), 70.0f);

  // Approaching shutdown, then the shutdown itself.
  WriteReading("soc", 120000);
  test::RunUntil([&] { return observer_.approaching_shutdown.size() == 2; });
  EXPECT_TRUE(observer_.approaching_shutdown.back());
  WaitForMode("kPowerModeHotShutdown kModeReasonThermal");
  test::RunUntil([&] { return Cores() == "00"; });

  // What a query sees, and the debug command.
  std::map<std::string, float> values;
  power_->GetThermalSensorValues(
      base::BindOnce([](std::map<std::string, float>* out,
                        const std::map<std::string, float>& in) { *out = in; },
                     &values));
  test::RunUntil([&] { return !values.empty(); });
  EXPECT_EQ(values.at("soc"), 120.0f);
  EXPECT_EQ(values.at("pogo"), 70.0f);
  EXPECT_EQ(values.at("battery"), 24.0f);
  const PowerCliResult query =
      RunPowerCommand(dock_connector_.get(), {"querymode"});
  EXPECT_EQ(query.output,
            "Current mode: kPowerModeHotShutdown\nMode reason: "
            "kModeReasonThermal\n");
}

TEST_F(PowerSubsystemTest, PeersComingAndGoing) {
  // The peers are refused at first and the service starts anyway.
  battery_->set_refuse_binds(true);
  manager_->set_refuse_binds(true);
  StartService();
  ConnectDock();
  WaitForMode("kPowerModeNormal kModeReasonUndefined");
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(10));
  // At once, at once, then 0.1 + 0.2 + 0.4 + 0.8 + 1.6 + 3.2 s within ten
  // seconds: a handful of binds, not a spin.
  EXPECT_LE(battery_->binds(), 9);
  EXPECT_LE(manager_->binds(), 9);
  battery_->set_refuse_binds(false);
  manager_->set_refuse_binds(false);
  test::RunUntil([&] {
    return battery_->registrations() == 2 && manager_->subscriber_count() == 1;
  });
  // A low battery makes the battery machine throttle.
  battery_->SendStatus(0.12f, 30.0f);
  WaitForMode("kPowerModeMildThrottle kModeReasonBattery");
  // A malformed notification is refused; the input registers again and
  // the next reading still arrives.
  ASSERT_TRUE(battery_->SendMalformedStatus());
  test::RunUntil([&] { return battery_->registrations() == 4; });
  manager_->SendBatterySaverMode(false);
  battery_->SendStatus(0.5f, 30.0f);
  WaitForMode("kPowerModeNormal kModeReasonUndefined");
}

}  // namespace
}  // namespace ondrel
