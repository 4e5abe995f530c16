/*
 * Builds a power manager from one configuration file, keeps a second file for queries, and passes
 * the manager's reports on to Mojo clients. Reports come in through the delegate methods, which
 * store the mode and the approaching-shutdown flag, then tell the observers; the stored values
 * also answer queries and greet new observers. Modes sent to clients go through GetEffectiveMode,
 * where a mock can replace them, while properties and metrics get the manager's own mode. A file
 * that can't be used leaves its part empty and the service still registers, so code using the
 * manager must allow for null.
 */
#include "iot_services/power/power_service.h"

#include <limits>
#include <optional>
#include <utility>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/time/time_delta_from_string.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "iot_services/metrics/metrics_logger.h"
#include "iot_services/power/cpu_mitigator.h"
#include "iot_services/power/power_cli_responder.h"
#include "iot_services/power/power_utils.h"
#include "service_base/device_info.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {

namespace power_mojom = iot::power::mojom;

namespace {

constexpr char kPowerModeEvent[] = "Quillo.Platform.Power.PowerMode";
constexpr char kPowerModeReasonEvent[] =
    "Quillo.Platform.Power.PowerModeReason";
// Configuration files larger than this are not read.
constexpr size_t kMaxConfigFileSize = 1 << 20;
// The build type on which GetEffectiveMode ignores the mock property.
constexpr int kStableBuildType = QuilloSysInfo::kProductionBuild;

// The value of "glent.power.throttle_reason" for a reason code.
std::string ThrottleReasonText(int32_t reason) {
  // The two extreme values of int32_t share the text of code 0. Other codes outside 0 to 3, such
  // as 4, fall through to the return after the switch.
  switch (reason) {
    case 0:
    case std::numeric_limits<int32_t>::min():
    case std::numeric_limits<int32_t>::max():
      return "undefined";
    case 1:
      return "thermal";
    case 2:
      return "battery";
    case 3:
      return "shortcircuit";
  }
  return "";
}

}  // namespace

// Defined here rather than in the header, where the classes held by the unique_ptr members are
// only declared: moving or destroying them needs the complete types.
PowerService::Parts::Parts() = default;
PowerService::Parts::Parts(Parts&&) = default;
PowerService::Parts& PowerService::Parts::operator=(Parts&&) = default;
PowerService::Parts::~Parts() = default;

// Fills in the interval alone through a lambda called on the spot, so the other parts keep their
// defaults.
PowerService::PowerService(ExternalConnector* connector,
                           std::optional<base::TimeDelta> thermal_log_interval)
    : PowerService(connector, [&] {
        Parts parts;
        parts.thermal_log_interval = thermal_log_interval;
        return parts;
      }()) {}

// Initialization follows the order of declaration in the class, not the order of this list:
// sys_info_ has to stay declared before build_type_, which is read from it. The properties and the
// metrics logger must be set before the body runs, because the manager built there reports its
// first mode through OnModeTransition, which uses both.
PowerService::PowerService(ExternalConnector* connector, Parts parts)
    : connector_(connector),
      sys_info_(parts.sys_info ? std::move(parts.sys_info) : CreateSysInfo()),
      build_type_(sys_info_->GetBuildType()),
      cli_responder_(std::make_unique<PowerCliResponder>(this)),
      properties_(parts.properties ? std::move(parts.properties)
                                   : CreateSystemProperties()),
      metrics_logger_(parts.metrics_logger
                          ? std::move(parts.metrics_logger)
                          : std::make_unique<MetricsLogger>(
                                connector, MetricsBackend::kSplitter,
                                /*flush_on_destroy=*/false)) {
  // The callbacks hold plain pointers, so they rely on the service and its responder living as
  // long as connections can be made.
  AddInterface<iot::cli::mojom::Responder>(base::BindRepeating(
      &ResponderBase::AddReceiver, base::Unretained(cli_responder_.get())));
  AddInterface<power_mojom::PowerService>(
      base::BindRepeating(&PowerService::BindReceiver, base::Unretained(this)));
  // Kept as a member because destroying the subscription removes the callback, which holds a plain
  // pointer to this object.
  broker_reset_subscription_ =
      connector_->AddConnectionErrorCallback(base::BindRepeating(
          &PowerService::OnBrokerReset, base::Unretained(this)));
  ReadMitigatorConfig(parts.mitigator_config_path);
  CreatePowerManager(parts.power_manager_config_path,
                     parts.thermal_log_interval);
  // Comes after both files and the manager's first mode, so the name is announced with the state
  // already in place.
  Register();
  cpu_mitigator_ = std::make_unique<CpuMitigator>(connector_);
}

PowerService::~PowerService() = default;

void PowerService::BindReceiver(
    mojo::PendingReceiver<power_mojom::PowerService> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void PowerService::Register() {
  connector_->RegisterService(kPowerServiceName, this);
}

// Only the name is registered again. The interfaces, the observers and the current mode are left
// as they are.
void PowerService::OnBrokerReset() {
  LOG(WARNING) << "Mojo broker connection reset.";
  Register();
}

void PowerService::ReadMitigatorConfig(const base::FilePath& path) {
  std::string text;
  // A file of more than 1048576 bytes fails like a missing one. The member then stays a none
  // value, and GetMitigatorConfig finds nothing under any name.
  if (!base::ReadFileToStringWithMaxSize(path, &text, kMaxConfigFileSize)) {
    LOG(ERROR) << "Failed to read file " << path.value();
    return;
  }
  // Strict JSON: comments and trailing commas are refused, as is nesting deeper than 200.
  std::optional<base::Value> config =
      base::JSONReader::Read(text, base::JSON_PARSE_RFC, /*max_depth=*/200);
  if (!config) {
    LOG(ERROR) << "Invalid json format: " << text;
    return;
  }
  mitigator_config_ = std::move(*config);
}

// Each failure returns with the manager still null. The mode then stays 0, 0 unless mocked, and
// thermal queries get an empty map.
void PowerService::CreatePowerManager(
    const base::FilePath& path,
    std::optional<base::TimeDelta> thermal_log_interval) {
  std::string bytes;
  if (!base::ReadFileToStringWithMaxSize(path, &bytes, kMaxConfigFileSize)) {
    LOG(ERROR) << "Could not read file to string";
    return;
  }
  iot::power::config::PowerManagerConfig config;
  if (!config.ParseFromString(bytes)) {
    LOG(ERROR) << "Could not parse proto from string";
    return;
  }
  // The manager reports its first mode (and readings taken at once) while
  // it is built, before |power_manager_| holds it: the delegate operations
  // do not use it.
  power_manager_ = std::make_unique<PowerManager>(
      config, this, connector_, build_type_, thermal_log_interval);
}

// With property mode 11, a mocked mode of 10 and 1 from the manager, the result is 11 with reason
// 0, or the mocked 10 on the production build. A parsed 0 counts as no mock, so the property can't
// force mode 0, whereas mocked_mode_ can.
PowerService::Mode PowerService::GetEffectiveMode() {
  const int property_mode = ParseModeName(properties_->GetMockPowerMode());
  if (property_mode != 0 && build_type_ != kStableBuildType) {
    LOG(INFO) << "Returning mocked mode from property: " << property_mode;
    return {property_mode, 0};
  }
  return mocked_mode_.value_or(current_mode_);
}

void PowerService::NotifyModeObservers() {
  for (auto& observer : mode_observers_) {
    // Worked out inside the loop, so the property is read once for each observer, and not at all
    // when there are none.
    const Mode mode = GetEffectiveMode();
    observer->OnModeChanged(ToPowerMode(mode.first), ToModeReason(mode.second));
  }
}

void PowerService::OnModeTransition(const Mode& mode) {
  // Logged before current_mode_ changes, since it is the source of the old name.
  LOG(INFO) << "Mode transition: " << ModeDisplayName(current_mode_.first)
            << " -> " << ModeDisplayName(mode.first) << " due to "
            << ModeReasonName(mode.second);
  properties_->SetThrottleMode(ModeDisplayName(mode.first));
  properties_->SetThrottleReason(ThrottleReasonText(mode.second));
  // Must precede the notification, because GetEffectiveMode reads this field. Under a mock the
  // observers are told the mocked mode again.
  current_mode_ = mode;
  NotifyModeObservers();
  metrics_logger_->RecordEventWithValue(kPowerModeEvent, mode.first);
  metrics_logger_->RecordEventWithValue(kPowerModeReasonEvent, mode.second);
}

void PowerService::OnApproachingShutdownChanged(bool approaching_shutdown) {
  // The flag starts as false, so a first report of false reaches nobody.
  if (approaching_shutdown == approaching_shutdown_) return;
  LOG(INFO) << "Change in approaching shutdown to: "
            << (approaching_shutdown ? 1 : 0);
  approaching_shutdown_ = approaching_shutdown;
  for (auto& observer : mode_observers_)
    observer->OnApproachingShutdownChanged(approaching_shutdown_);
}

// The reading isn't stored here: an observer added later gets its first value from the manager's
// readings.
void PowerService::OnBatteryTemperature(float temperature) {
  for (auto& observer : battery_temperature_observers_)
    observer->OnTemperatureChanged(temperature);
}

void PowerService::OnShortCircuitTemperature(float temperature) {
  for (auto& observer : short_circuit_temperature_observers_)
    observer->OnTemperatureChanged(temperature);
}

void PowerService::AddPowerModeObserver(
    mojo::PendingRemote<power_mojom::PowerModeObserver> observer) {
  // The process charged for the observer is the one behind the call being handled, so this has to
  // run inside a Mojo call. When a limit refuses the observer there is no id, and it is told
  // nothing.
  const std::optional<mojo::RemoteSetElementId> id =
      mode_observers_.Add(receivers_.current_maker(), std::move(observer));
  if (!id) return;
  power_mojom::PowerModeObserver* added = mode_observers_.Get(*id);
  const Mode mode = GetEffectiveMode();
  // Both values are sent at once, so a new observer needn't wait for a change to know the state.
  added->OnModeChanged(ToPowerMode(mode.first), ToModeReason(mode.second));
  added->OnApproachingShutdownChanged(approaching_shutdown_);
}

template <typename Observer>
void PowerService::AddTemperatureObserver(
    const char* input, mojo::PendingRemote<Observer> observer,
    mojo::BoundedRemoteSet<Observer>* observers) {
  const std::optional<mojo::RemoteSetElementId> id =
      observers->Add(receivers_.current_maker(), std::move(observer));
  // Without a manager, or without a reading of this input, the observer stays in the set but gets
  // no first value.
  if (!id || !power_manager_) return;
  const auto readings = power_manager_->GetThermalReadings();
  if (auto reading = readings.find(input); reading != readings.end())
    observers->Get(*id)->OnTemperatureChanged(reading->second);
}

void PowerService::AddBatteryTemperatureObserver(
    mojo::PendingRemote<power_mojom::BatteryTemperatureObserver> observer) {
  // The key has to equal the input name used in the configuration; another name would give new
  // observers no first reading.
  AddTemperatureObserver("battery", std::move(observer),
                         &battery_temperature_observers_);
}

void PowerService::AddShortCircuitTemperatureObserver(
    mojo::PendingRemote<power_mojom::ShortCircuitTemperatureObserver>
        observer) {
  AddTemperatureObserver("pogo", std::move(observer),
                         &short_circuit_temperature_observers_);
}

void PowerService::GetPowerMode(GetPowerModeCallback callback) {
  const Mode mode = GetEffectiveMode();
  std::move(callback).Run(ToPowerMode(mode.first), ToModeReason(mode.second));
}

void PowerService::GetThermalSensorValues(
    GetThermalSensorValuesCallback callback) {
  if (!power_manager_) {
    LOG(WARNING) << "Requested thermal sensor values but no power manager";
    // The callback is run here too, because Mojo expects a reply callback to be run before it is
    // destroyed.
    std::move(callback).Run({});
    return;
  }
  std::move(callback).Run(power_manager_->GetThermalReadings());
}

void PowerService::GetMitigatorConfig(const std::string& name,
                                      GetMitigatorConfigCallback callback) {
  // GetDict may only be called on a dictionary, and the file may hold another JSON value or none.
  // The member is cloned because base::Value can't be copied implicitly.
  const base::Value* member = mitigator_config_.is_dict()
                                  ? mitigator_config_.GetDict().Find(name)
                                  : nullptr;
  std::move(callback).Run(member ? std::optional<base::Value>(member->Clone())
                                 : std::nullopt);
}

void PowerService::IsApproachingShutdown(
    IsApproachingShutdownCallback callback) {
  // Also false when there is no manager, as nothing else sets the flag.
  std::move(callback).Run(approaching_shutdown_);
}

// Judges only the form: a negative duration such as "-1s" gets through, and the manager then logs
// an ERROR and starts no timer. The process command line must have been initialized before.
std::optional<base::TimeDelta> GetTempLoggingInterval() {
  return base::TimeDeltaFromString(
      base::CommandLine::ForCurrentProcess()->GetSwitchValueASCII(
          kTempLoggingIntervalSwitch));
}

std::unique_ptr<PowerService> CreatePowerService(ExternalConnector* connector) {
  return std::make_unique<PowerService>(connector, GetTempLoggingInterval());
}

}  // namespace ondrel
