// What the power subsystem costs on the main sequence:
// - one state-machine update over the dock's own configuration, every
//   input changing (temperatures ramping through the thermal states, the
//   battery level and temperature through the battery states, the saver
//   mode switching), beside a single condition evaluated on its own;
// - telling 10 mode observers, each bound through the broker, the new
//   approaching-shutdown flag or the effective mode, beside the same
//   message sent to 10 observers on plain pipes.
// Logging is limited to errors: the INFO lines of each mode update would
// otherwise measure the log sink.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/test/test_util.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/power/inputs/virtual_sensor.h"
#include "iot_services/power/power_manager.h"
#include "iot_services/power/power_service.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/benchmark_compare.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;
namespace power_mojom = iot::power::mojom;

constexpr int kInputsPerUpdate = 5;
constexpr int kObservers = 10;

// A task runner, a broker and a scratch directory (temperature files and
// device properties).
class Environment {
 public:
  Environment() {
    logging::SetMinLogLevel(logging::LOGGING_ERROR);
    mojo::core::Init();
    CHECK(temp_dir_.CreateUniqueTempDir());
    CHECK(base::CreateDirectory(temp_dir_.GetPath().Append("properties")));
    properties_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
        "PROPERTY_STANDIN_DIR",
        temp_dir_.GetPath().Append("properties").value());
    broker_ = std::make_unique<ExternalMojoBroker>(
        temp_dir_.GetPath().Append("broker").value());
    connector_ = test::ConnectInProcess(broker_.get());
  }

  const base::FilePath& dir() const { return temp_dir_.GetPath(); }
  ExternalConnector* connector() { return connector_.get(); }
  ExternalMojoBroker* broker() { return broker_.get(); }

 private:
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::IO};
  base::FileDescriptorWatcher watcher_{executor_.task_runner()};
  base::ScopedTempDir temp_dir_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> properties_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
};

class NullDelegate : public PowerManager::Delegate {
 public:
  void OnModeTransition(const PowerManager::Mode& mode) override {
    ++transitions;
  }
  int64_t transitions = 0;
  void OnApproachingShutdownChanged(bool approaching) override {}
  void OnBatteryTemperature(float temperature) override {}
  void OnShortCircuitTemperature(float temperature) override {}
};

// 0, 1, ..., |period| / 2, ..., 1, 0, 1, ...: up and down again.
float Triangle(int64_t step, int64_t period, float low, float high) {
  const int64_t phase = step % period;
  const int64_t half = period / 2;
  const int64_t rise = phase <= half ? phase : period - phase;
  return low +
         (high - low) * static_cast<float>(rise) / static_cast<float>(half);
}

void BM_StateMachineUpdate(benchmark::State& state) {
  Environment environment;
  std::string bytes;
  CHECK(base::ReadFileToString(base::FilePath(DEFAULT_POWER_CONFIG), &bytes));
  config::PowerManagerConfig configuration;
  CHECK(configuration.ParseFromString(bytes));
  for (auto& machine : *configuration.mutable_state_machines()) {
    for (auto& sensor :
         *machine.mutable_inputs()->mutable_sys_file_temperature_sensors()) {
      const base::FilePath path = environment.dir().Append(sensor.name());
      CHECK(base::WriteFile(path, "40000"));
      sensor.set_path(path.value());
    }
  }
  NullDelegate delegate;
  PowerManager manager(configuration, &delegate, environment.connector(),
                       /*build_type=*/1, std::nullopt);
  int64_t step = 0;
  for (auto _ : state) {
    // The ramps stay below the two states that have no way out.
    manager.MockFloatInput("thermal", "soc", Triangle(step, 140, 40, 110));
    manager.MockFloatInput("thermal", "pogo", Triangle(step, 100, 30, 78));
    manager.MockFloatInput("battery", "battery_level",
                           Triangle(step, 196, 2, 100));
    manager.MockFloatInput("battery", "battery", Triangle(step, 180, -20, 70));
    manager.MockBoolInput("battery", "low_battery_mode", (step / 50) % 2);
    ++step;
  }
  // Shows that the ramps keep the machines moving.
  state.counters["mode_changes_per_1000"] =
      1000.0 * static_cast<double>(delegate.transitions) /
      static_cast<double>(state.iterations());
  state.counters["per_update"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kInputsPerUpdate),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: one condition on one input, evaluated on its own.
class NullObserver : public InputObserver {
 public:
  void Update() override {}
  void OnFloatInputChanged(const std::string&, float) override {}
  void OnFloatInput(const std::string&, float) override {}
};

void BM_SingleCondition(benchmark::State& state) {
  NullObserver observer;
  FloatVirtualSensor input("soc", &observer, 40);
  config::InputCondition condition;
  condition.set_input("soc");
  condition.set_operator_(config::OPERATOR_GREATER_EQUAL);
  condition.set_threshold(85);
  int64_t step = 0;
  for (auto _ : state) {
    input.SetValue(Triangle(step++, 140, 40, 110));
    benchmark::DoNotOptimize(input.Evaluate(condition));
  }
}

// Counts what its observers hear and stops the loop at a target.
class CountingObserver : public power_mojom::PowerModeObserver {
 public:
  explicit CountingObserver(int* count) : count_(count) {}
  void OnModeChanged(power_mojom::PowerMode, power_mojom::ModeReason) override {
    Heard();
  }
  void OnApproachingShutdownChanged(bool) override { Heard(); }

  static void WaitFor(int* count, int target) {
    if (*count >= target) return;
    base::RunLoop loop;
    target_ = target;
    quit_ = loop.QuitClosure();
    loop.Run();
  }

  mojo::Receiver<power_mojom::PowerModeObserver> receiver{this};

 private:
  void Heard() {
    if (++*count_ >= target_ && quit_) std::move(quit_).Run();
  }

  int* const count_;
  static inline int target_ = 0;
  static inline base::OnceClosure quit_;
};

// The power service with an empty configuration, and 10 observers, each on a
// client of its own bound through the broker.
class ObservedService {
 public:
  explicit ObservedService(Environment* environment) {
    // No machine: the mode map's terminal entry gives normal.
    config::PowerManagerConfig configuration;
    auto* entry = configuration.add_mode_maps()->add_entries();
    entry->mutable_condition()->mutable_terminal();
    entry->set_mode(config::POWER_MODE_NORMAL);
    const base::FilePath config_path = environment->dir().Append("power.pb");
    CHECK(base::WriteFile(config_path, configuration.SerializeAsString()));
    const base::FilePath mitigators = environment->dir().Append("cpu.json");
    CHECK(base::WriteFile(mitigators, "{}"));
    PowerService::Parts parts;
    parts.power_manager_config_path = config_path;
    parts.mitigator_config_path = mitigators;
    parts.sys_info = std::make_unique<FakeQuilloSysInfo>();
    parts.metrics_logger = std::make_unique<FakeMetricsLogger>();
    service_ = std::make_unique<PowerService>(environment->connector(),
                                              std::move(parts));
    for (int i = 0; i < kObservers; ++i) {
      clients_.push_back(test::ConnectInProcess(environment->broker()));
      remotes_.emplace_back();
      clients_.back()->BindInterface(
          kPowerServiceName, remotes_.back().BindNewPipeAndPassReceiver(),
          true);
      observers_.push_back(std::make_unique<CountingObserver>(&heard));
      remotes_.back()->AddPowerModeObserver(
          observers_.back()->receiver.BindNewPipeAndPassRemote());
    }
    // Each hears the mode and the flag when it registers.
    CountingObserver::WaitFor(&heard, 2 * kObservers);
  }

  PowerService* service() { return service_.get(); }
  int heard = 0;

 private:
  std::unique_ptr<PowerService> service_;
  std::vector<std::unique_ptr<ExternalConnector>> clients_;
  std::vector<mojo::Remote<power_mojom::PowerService>> remotes_;
  std::vector<std::unique_ptr<CountingObserver>> observers_;
};

void BM_NotifyApproachingShutdown(benchmark::State& state) {
  Environment environment;
  ObservedService observed(&environment);
  bool flag = false;
  for (auto _ : state) {
    const int target = observed.heard + kObservers;
    flag = !flag;
    observed.service()->OnApproachingShutdownChanged(flag);
    CountingObserver::WaitFor(&observed.heard, target);
  }
}

void BM_NotifyEffectiveMode(benchmark::State& state) {
  Environment environment;
  ObservedService observed(&environment);
  for (auto _ : state) {
    const int target = observed.heard + kObservers;
    observed.service()->NotifyModeObservers();
    CountingObserver::WaitFor(&observed.heard, target);
  }
}

// The floor: the same message on 10 plain pipes to observers in the same
// process.
void BM_NotifyOnPlainPipes(benchmark::State& state) {
  Environment environment;
  int heard = 0;
  std::vector<std::unique_ptr<CountingObserver>> observers;
  std::vector<mojo::Remote<power_mojom::PowerModeObserver>> remotes;
  for (int i = 0; i < kObservers; ++i) {
    observers.push_back(std::make_unique<CountingObserver>(&heard));
    remotes.emplace_back(observers.back()->receiver.BindNewPipeAndPassRemote());
  }
  bool flag = false;
  for (auto _ : state) {
    const int target = heard + kObservers;
    flag = !flag;
    for (auto& remote : remotes) remote->OnApproachingShutdownChanged(flag);
    CountingObserver::WaitFor(&heard, target);
  }
}

BENCHMARK(BM_StateMachineUpdate);
BENCHMARK(BM_SingleCondition);
BENCHMARK(BM_NotifyApproachingShutdown);
BENCHMARK(BM_NotifyEffectiveMode);
BENCHMARK(BM_NotifyOnPlainPipes);

BENCHMARK_TIME_GOAL("one state-machine update, dock configuration",
                    "BM_StateMachineUpdate@per_update", 50e-6);
BENCHMARK_COMPARE("state-machine update against one condition",
                  "BM_StateMachineUpdate@per_update", "BM_SingleCondition", 0);
BENCHMARK_COMPARE("approaching shutdown to 10 observers through the broker",
                  "BM_NotifyApproachingShutdown", "BM_NotifyOnPlainPipes", 0);
BENCHMARK_COMPARE("effective mode to 10 observers through the broker",
                  "BM_NotifyEffectiveMode", "BM_NotifyOnPlainPipes", 0);

}  // namespace
}  // namespace ondrel
