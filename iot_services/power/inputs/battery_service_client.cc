/*
 * Keeps two observer pipes open to the battery service and passes their notifications to the
 * attached sensors. Connect() builds the whole set of pipes, and both loss handlers lead back to
 * it through backoff_, so a reconnection starts from unbound pipes like the first connection. Each
 * notification, including those that reach no sensor, first reports success to backoff_.
 */
#include "iot_services/power/inputs/battery_service_client.h"

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "iot_services/power/inputs/battery_sensors.h"

namespace ondrel {

namespace battery = iot::battery::mojom;

BatteryServiceClient::BatteryServiceClient(ExternalConnector* connector)
    : connector_(connector) {
  Connect();
}

BatteryServiceClient::~BatteryServiceClient() = default;

void BatteryServiceClient::Connect() {
  backoff_.Cancel();
  // Mojo endpoints must be unbound before a new pipe can be bound to them. The reset also drops
  // their disconnect handlers, so closing the old pipes here does not set off another
  // reconnection.
  status_receiver_.reset();
  temperature_receiver_.reset();
  service_.reset();
  backoff_.OnConnecting();
  connector_->BindInterface(kBatteryServiceName,
                            service_.BindNewPipeAndPassReceiver(),
                            /*async=*/true);
  service_.set_disconnect_handler(base::BindOnce(
      &BatteryServiceClient::OnServiceLost, base::Unretained(this)));
  // Mojo queues calls made on a remote until the other end is bound, so registering need not wait
  // for the asynchronous bind.
  service_->AddObserver(status_receiver_.BindNewPipeAndPassRemote());
  status_receiver_.set_disconnect_handler(base::BindOnce(
      &BatteryServiceClient::OnNotificationsLost, base::Unretained(this)));
  service_->AddTemperatureObserver(
      temperature_receiver_.BindNewPipeAndPassRemote());
  temperature_receiver_.set_disconnect_handler(base::BindOnce(
      &BatteryServiceClient::OnNotificationsLost, base::Unretained(this)));
}

void BatteryServiceClient::OnServiceLost() {
  LOG(ERROR) << "Lost the battery service, reconnecting.";
  backoff_.Reconnect(FROM_HERE, base::BindOnce(&BatteryServiceClient::Connect,
                                               base::Unretained(this)));
}

void BatteryServiceClient::OnNotificationsLost() {
  // A service that went away closes the observer pipes too; that loss is
  // handled (and logged) once, by OnServiceLost.
  if (service_.IsPeerClosed()) return;
  LOG(WARNING) << "Battery notifications stopped, reconnecting to the "
                  "battery service.";
  backoff_.Reconnect(FROM_HERE, base::BindOnce(&BatteryServiceClient::Connect,
                                               base::Unretained(this)));
}

void BatteryServiceClient::OnEvent0(battery::BatteryStateTriplePtr states) {
  backoff_.OnSuccess();
}

void BatteryServiceClient::OnBatteryStatusChanged(
    battery::BatteryStatusPtr status) {
  backoff_.OnSuccess();
  // One status feeds two sensors, the level first: an observer that reads the runtime during the
  // level's Update() still gets the previous one.
  if (level_sensor_) level_sensor_->OnBatteryStatus(*status);
  if (remaining_runtime_sensor_)
    remaining_runtime_sensor_->OnBatteryStatus(*status);
}

void BatteryServiceClient::OnEvent2(const std::vector<battery::Enum5>& values) {
  backoff_.OnSuccess();
}

void BatteryServiceClient::OnEvent3(battery::Enum3 first,
                                    battery::Enum6 second) {
  backoff_.OnSuccess();
}

void BatteryServiceClient::OnBatteryTemperatureChanged(float temperature) {
  backoff_.OnSuccess();
  if (temperature_sensor_)
    temperature_sensor_->OnBatteryTemperature(temperature);
}

}  // namespace ondrel
