// Whether the device's battery-saver mode is on, from the connectivity
// manager ("VDSM::SetupService"), to which the sensor subscribes as
// "power_service" for that one kind of notification.
//
// A refused subscription is tried again after one second. When the
// manager's pipe closes the sensor subscribes again: at once the first
// time, then backing off while the manager keeps failing. When only the
// notification pipe of a working subscription closes (the bindings refused
// a malformed notification), it logs a WARNING and subscribes again the
// same way.

#ifndef IOT_SERVICES_POWER_INPUTS_LOW_BATTERY_MODE_SENSOR_H_
#define IOT_SERVICES_POWER_INPUTS_LOW_BATTERY_MODE_SENSOR_H_

#include <optional>
#include <vector>

#include "base/reconnect_backoff.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/power/inputs/battery_saver_observer.h"
#include "iot_services/power/inputs/state_machine_input.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {

class ExternalConnector;

inline constexpr char kConnectivityManagerServiceName[] = "VDSM::SetupService";
inline constexpr char kConnectivityClientName[] = "power_service";

class LowBatteryModeSensor : public BoolInput, public BatterySaverObserver {
 public:
  static constexpr base::TimeDelta kRetryDelay =
      base::TimeDelta::FromSeconds(1);

  // Subscribes at once. |connector| outlives the sensor.
  LowBatteryModeSensor(const iot::power::config::LowBatteryModeSensor& config,
                       InputObserver* observer, ExternalConnector* connector);
  LowBatteryModeSensor(const LowBatteryModeSensor&) = delete;
  LowBatteryModeSensor& operator=(const LowBatteryModeSensor&) = delete;
  ~LowBatteryModeSensor() override;

  std::optional<bool> GetValue() const override { return value_; }

  // vdsm::ObserverInterface:
  void OnBatterySaverModeChanged(bool battery_saver_mode) override;

 private:
  void Subscribe();
  void OnSubscribed(const std::vector<bool>& primary_results,
                    const std::vector<bool>& secondary_results);
  // Looks at the results of the primary kinds: one false means refused.
  void ObserverUpdateCallback(const std::vector<bool>& results);
  void OnManagerLost();
  void OnNotificationsLost();

  InputObserver* const observer_;
  ExternalConnector* const connector_;
  std::optional<bool> value_;
  mojo::Remote<vdsm::ProcessSetupInterface> manager_;
  mojo::Receiver<vdsm::ObserverInterface> receiver_{this};
  base::OneShotTimer retry_timer_;
  base::ReconnectBackoff backoff_;
  // The manager accepted the current subscription.
  bool subscribed_ = false;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_LOW_BATTERY_MODE_SENSOR_H_
