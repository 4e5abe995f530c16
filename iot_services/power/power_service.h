// The power service, registered with the broker as "power" (again after
// every broker reset). It builds the power manager from the configuration
// file and republishes what the manager reports: the power mode with its
// reason and the approaching-shutdown flag to PowerModeObserver clients,
// the battery ("battery") and pogo-pin ("pogo") temperatures to the two
// temperature observer kinds. It records every mode transition in the
// properties "glent.power.throttle_mode" and "glent.power.throttle_reason"
// and as metrics, answers the PowerService queries (among them the members
// of the mitigator configuration), creates the CPU mitigator, and offers
// the debug command "power" (PowerCliResponder).
//
// The mode it publishes is the effective mode: the device property
// "persist.glent.mock_power_mode", when it names a mode and the build is
// not on the stable channel, wins over the mode mocked with the debug
// command "mockmode", which wins over the power manager's. The property is
// persistent and read on every use: a build that persisted "hotshutdown"
// or "coldshutdown" publishes a shutdown mode from every start on, and the
// dock powers off again at each boot, until the property is cleared. It
// is a debugging aid; leave it unset on devices in use.
//
// Mode and reason stay configuration codes inside (modes 0, 1, 10, 11, 12,
// 20, 21; reasons 0 to 3) and become the mojom enumerations only on the
// wire. The metric "Quillo.Platform.Power.PowerMode" carries the
// configuration code (10 for a mild throttle, where the mojom value is 2).
//
// The observers of each kind are bounded per process (the one that made
// the connection they came through, however many it opens) and in all
// (kObserverLimits, mojo::BoundedRemoteSet), each holding a descriptor; one
// goes when its pipe closes.
//
// Everything runs on the sequence that built the service.

#ifndef IOT_SERVICES_POWER_POWER_SERVICE_H_
#define IOT_SERVICES_POWER_POWER_SERVICE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/callback_list.h"
#include "base/files/file_path.h"
#include "base/time/time.h"
#include "base/values.h"
#include "external_mojo/public/cpp/external_service.h"
#include "iot_services/power/mojom/power.mojom.h"
#include "iot_services/power/power_manager.h"
#include "mojo/public/cpp/bindings/bounded_remote_set.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/receiver_set.h"

namespace ondrel {

class CpuMitigator;
class ExternalConnector;
class MetricsLogger;
class PowerCliResponder;
class QuilloSysInfo;
class SystemProperties;

inline constexpr char kPowerServiceName[] = "power";
inline constexpr char kPowerManagerConfigPath[] =
    "/system/glent/power_manager_config.pb";
inline constexpr char kMitigatorConfigPath[] =
    "/etc/power_mitigators_config.json";
// A duration such as "30s" or "1m30s": how often the power manager logs
// its thermal readings.
inline constexpr char kTempLoggingIntervalSwitch[] = "temp-logging-interval";

class PowerService : public ExternalService,
                     public PowerManager::Delegate,
                     public iot::power::mojom::PowerService {
 public:
  using Mode = PowerManager::Mode;

  // Observers kept of each kind: at most 4 added by one process,
  // 16 in all.
  static constexpr base::PeerQuota::Limits kObserverLimits{.per_peer = 4,
                                                           .in_all = 16};

  // What the service is made of. The defaults are the device's: its
  // configuration files, the system information and properties, and a
  // metrics logger to the splitter backend. Tests put stand-ins here.
  struct Parts {
    Parts();
    Parts(Parts&&);
    Parts& operator=(Parts&&);
    ~Parts();

    std::optional<base::TimeDelta> thermal_log_interval;
    base::FilePath power_manager_config_path{kPowerManagerConfigPath};
    base::FilePath mitigator_config_path{kMitigatorConfigPath};
    std::unique_ptr<QuilloSysInfo> sys_info;        // Else CreateSysInfo().
    std::unique_ptr<SystemProperties> properties;   // Else the device's.
    std::unique_ptr<MetricsLogger> metrics_logger;  // Else a new logger.
  };

  // Reads both configuration files, builds the power manager, registers
  // "power" and creates the CPU mitigator. |connector| outlives the
  // service.
  PowerService(ExternalConnector* connector,
               std::optional<base::TimeDelta> thermal_log_interval);
  PowerService(ExternalConnector* connector, Parts parts);
  PowerService(const PowerService&) = delete;
  PowerService& operator=(const PowerService&) = delete;
  ~PowerService() override;

  // PowerManager::Delegate:
  void OnModeTransition(const Mode& mode) override;
  void OnApproachingShutdownChanged(bool approaching_shutdown) override;
  void OnBatteryTemperature(float temperature) override;
  void OnShortCircuitTemperature(float temperature) override;

  // iot::power::mojom::PowerService:
  void AddPowerModeObserver(
      mojo::PendingRemote<iot::power::mojom::PowerModeObserver> observer)
      override;
  void AddBatteryTemperatureObserver(
      mojo::PendingRemote<iot::power::mojom::BatteryTemperatureObserver>
          observer) override;
  void AddShortCircuitTemperatureObserver(
      mojo::PendingRemote<iot::power::mojom::ShortCircuitTemperatureObserver>
          observer) override;
  void GetPowerMode(GetPowerModeCallback callback) override;
  void GetThermalSensorValues(GetThermalSensorValuesCallback callback) override;
  void GetMitigatorConfig(const std::string& name,
                          GetMitigatorConfigCallback callback) override;
  void IsApproachingShutdown(IsApproachingShutdownCallback callback) override;

  // For the debug commands.
  // The published mode; see above. Logs when the property decides.
  Mode GetEffectiveMode();
  // Sets or (no value) clears the mocked mode, without telling anyone.
  void set_mocked_mode(std::optional<Mode> mode) { mocked_mode_ = mode; }
  // Tells every mode observer the effective mode.
  void NotifyModeObservers();
  // Null when the configuration could not be read.
  PowerManager* power_manager() { return power_manager_.get(); }
  int build_type() const { return build_type_; }

 private:
  void BindReceiver(
      mojo::PendingReceiver<iot::power::mojom::PowerService> receiver);
  void Register();
  void OnBrokerReset();
  void ReadMitigatorConfig(const base::FilePath& path);
  void CreatePowerManager(const base::FilePath& path,
                          std::optional<base::TimeDelta> thermal_log_interval);
  // Tells the new observer the latest reading of |input|, if any, and
  // keeps it.
  template <typename Observer>
  void AddTemperatureObserver(const char* input,
                              mojo::PendingRemote<Observer> observer,
                              mojo::BoundedRemoteSet<Observer>* observers);

  ExternalConnector* const connector_;
  base::CallbackListSubscription broker_reset_subscription_;
  std::unique_ptr<PowerManager> power_manager_;
  std::unique_ptr<QuilloSysInfo> sys_info_;
  const int build_type_;
  std::unique_ptr<PowerCliResponder> cli_responder_;
  std::unique_ptr<SystemProperties> properties_;
  mojo::BoundedRemoteSet<iot::power::mojom::PowerModeObserver> mode_observers_{
      "power mode observer", kObserverLimits};
  mojo::BoundedRemoteSet<iot::power::mojom::BatteryTemperatureObserver>
      battery_temperature_observers_{"battery temperature observer",
                                     kObserverLimits};
  mojo::BoundedRemoteSet<iot::power::mojom::ShortCircuitTemperatureObserver>
      short_circuit_temperature_observers_{"short-circuit temperature observer",
                                           kObserverLimits};
  mojo::ReceiverSet<iot::power::mojom::PowerService> receivers_;
  Mode current_mode_{0, 0};
  bool approaching_shutdown_ = false;
  std::optional<Mode> mocked_mode_;
  // The whole mitigator file; none when it was missing or not JSON.
  base::Value mitigator_config_;
  std::unique_ptr<CpuMitigator> cpu_mitigator_;
  std::unique_ptr<MetricsLogger> metrics_logger_;
};

// The switch "temp-logging-interval" as a duration ("30s", "1m30s",
// "500ms"); none when it is missing or not a duration.
std::optional<base::TimeDelta> GetTempLoggingInterval();

// The service as the process makes it, with GetTempLoggingInterval().
std::unique_ptr<PowerService> CreatePowerService(ExternalConnector* connector);

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_POWER_SERVICE_H_
