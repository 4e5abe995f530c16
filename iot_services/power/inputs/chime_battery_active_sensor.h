// Whether the chime battery is active, from the chime-battery service
// ("chime_battery"), and the state machine's connection to that service.
// The client reconnects like BatteryServiceClient.

#ifndef IOT_SERVICES_POWER_INPUTS_CHIME_BATTERY_ACTIVE_SENSOR_H_
#define IOT_SERVICES_POWER_INPUTS_CHIME_BATTERY_ACTIVE_SENSOR_H_

#include <optional>

#include "base/reconnect_backoff.h"
#include "iot_services/power/inputs/state_machine_input.h"
#include "iot_services/power/mojom/chime_battery.mojom.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class ChimeBatteryActiveSensor;
class ExternalConnector;

inline constexpr char kChimeBatteryServiceName[] = "chime_battery";

class ChimeBatteryServiceClient
    : public iot::chime_battery::mojom::ChimeBatteryObserver {
 public:
  // Connects at once. |connector| outlives the client.
  explicit ChimeBatteryServiceClient(ExternalConnector* connector);
  ChimeBatteryServiceClient(const ChimeBatteryServiceClient&) = delete;
  ChimeBatteryServiceClient& operator=(const ChimeBatteryServiceClient&) =
      delete;
  ~ChimeBatteryServiceClient() override;

  void set_sensor(ChimeBatteryActiveSensor* sensor) { sensor_ = sensor; }

  // iot::chime_battery::mojom::ChimeBatteryObserver:
  void OnChimeBatteryActiveChanged(bool active) override;
  void OnEvent1(bool value) override;

 private:
  void Connect();
  void OnServiceLost();
  void OnNotificationsLost();

  ExternalConnector* const connector_;
  mojo::Remote<iot::chime_battery::mojom::ChimeBatteryService> service_;
  mojo::Receiver<iot::chime_battery::mojom::ChimeBatteryObserver> receiver_{
      this};
  ChimeBatteryActiveSensor* sensor_ = nullptr;
  base::ReconnectBackoff backoff_;
};

// Reports Update() on every notification, changed or not.
class ChimeBatteryActiveSensor : public BoolInput {
 public:
  // |client| must not be null and outlives the sensor.
  ChimeBatteryActiveSensor(ChimeBatteryServiceClient* client,
                           InputObserver* observer);
  ChimeBatteryActiveSensor(const ChimeBatteryActiveSensor&) = delete;
  ChimeBatteryActiveSensor& operator=(const ChimeBatteryActiveSensor&) = delete;
  ~ChimeBatteryActiveSensor() override;

  void OnChimeBatteryActive(bool active);
  std::optional<bool> GetValue() const override { return value_; }

 private:
  ChimeBatteryServiceClient* const client_;
  InputObserver* const observer_;
  std::optional<bool> value_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_CHIME_BATTERY_ACTIVE_SENSOR_H_
