// The connection of one state machine to the battery service ("battery"):
// it registers an observer of the battery status and one of the battery
// temperature, and hands what they hear to the battery inputs attached to
// it (at most one of each kind).
//
// When the service's pipe closes, the client connects and registers again:
// at once the first time, then backing off while the service keeps
// failing (base::ReconnectBackoff). When only an observer pipe closes (the
// bindings refused a malformed notification, or the service dropped it),
// it logs a WARNING and does the same, so an input never stops hearing
// from the service for good.

#ifndef IOT_SERVICES_POWER_INPUTS_BATTERY_SERVICE_CLIENT_H_
#define IOT_SERVICES_POWER_INPUTS_BATTERY_SERVICE_CLIENT_H_

#include <vector>

#include "base/reconnect_backoff.h"
#include "iot_services/power/mojom/battery.mojom.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class BatteryLevelSensor;
class BatteryRemainingRuntimeSensor;
class BatteryTemperatureSensor;
class ExternalConnector;

inline constexpr char kBatteryServiceName[] = "battery";

class BatteryServiceClient
    : public iot::battery::mojom::BatteryObserver,
      public iot::battery::mojom::BatteryTemperatureObserver {
 public:
  // Connects at once. |connector| outlives the client.
  explicit BatteryServiceClient(ExternalConnector* connector);
  BatteryServiceClient(const BatteryServiceClient&) = delete;
  BatteryServiceClient& operator=(const BatteryServiceClient&) = delete;
  ~BatteryServiceClient() override;

  // The sensors attach themselves when built and detach (nullptr) when
  // destroyed.
  void set_level_sensor(BatteryLevelSensor* sensor) { level_sensor_ = sensor; }
  void set_remaining_runtime_sensor(BatteryRemainingRuntimeSensor* sensor) {
    remaining_runtime_sensor_ = sensor;
  }
  void set_temperature_sensor(BatteryTemperatureSensor* sensor) {
    temperature_sensor_ = sensor;
  }

  // iot::battery::mojom::BatteryObserver:
  void OnEvent0(iot::battery::mojom::BatteryStateTriplePtr states) override;
  void OnBatteryStatusChanged(
      iot::battery::mojom::BatteryStatusPtr status) override;
  void OnEvent2(const std::vector<iot::battery::mojom::Enum5>& values) override;
  void OnEvent3(iot::battery::mojom::Enum3 first,
                iot::battery::mojom::Enum6 second) override;
  // iot::battery::mojom::BatteryTemperatureObserver:
  void OnBatteryTemperatureChanged(float temperature) override;

 private:
  void Connect();
  void OnServiceLost();
  void OnNotificationsLost();

  ExternalConnector* const connector_;
  mojo::Remote<iot::battery::mojom::BatteryService> service_;
  mojo::Receiver<iot::battery::mojom::BatteryObserver> status_receiver_{this};
  mojo::Receiver<iot::battery::mojom::BatteryTemperatureObserver>
      temperature_receiver_{this};
  BatteryLevelSensor* level_sensor_ = nullptr;
  BatteryRemainingRuntimeSensor* remaining_runtime_sensor_ = nullptr;
  BatteryTemperatureSensor* temperature_sensor_ = nullptr;
  base::ReconnectBackoff backoff_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_BATTERY_SERVICE_CLIENT_H_
