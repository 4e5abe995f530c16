/*
 * Tracks whether the chime battery is active by observing its service. The client owns the pipes
 * and the reconnection, while the sensor holds the last flag received and attaches itself through
 * set_sensor(). The client must be built first and destroyed last, as the sensor calls it from
 * both its constructor and its destructor.
 */
#include "iot_services/power/inputs/chime_battery_active_sensor.h"

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "external_mojo/public/cpp/external_connector.h"

namespace ondrel {

ChimeBatteryServiceClient::ChimeBatteryServiceClient(
    ExternalConnector* connector)
    : connector_(connector) {
  Connect();
}

ChimeBatteryServiceClient::~ChimeBatteryServiceClient() = default;

void ChimeBatteryServiceClient::Connect() {
  backoff_.Cancel();
  receiver_.reset();
  service_.reset();
  backoff_.OnConnecting();
  connector_->BindInterface(kChimeBatteryServiceName,
                            service_.BindNewPipeAndPassReceiver(),
                            /*async=*/true);
  // Unretained works here because service_ is a member and owns the handler, which therefore
  // cannot run once the client is gone.
  service_.set_disconnect_handler(base::BindOnce(
      &ChimeBatteryServiceClient::OnServiceLost, base::Unretained(this)));
  service_->AddObserver(receiver_.BindNewPipeAndPassRemote());
  receiver_.set_disconnect_handler(base::BindOnce(
      &ChimeBatteryServiceClient::OnNotificationsLost, base::Unretained(this)));
}

void ChimeBatteryServiceClient::OnServiceLost() {
  LOG(ERROR) << "Lost the chime battery service, reconnecting.";
  backoff_.Reconnect(FROM_HERE,
                     base::BindOnce(&ChimeBatteryServiceClient::Connect,
                                    base::Unretained(this)));
}

void ChimeBatteryServiceClient::OnNotificationsLost() {
  // A service that went away closes the observer pipe too: OnServiceLost.
  if (service_.IsPeerClosed()) return;
  LOG(WARNING) << "Chime battery notifications stopped, reconnecting to the "
                  "chime battery service.";
  // The service pipe is still open at this point, but without a new registration no further
  // notification would arrive.
  backoff_.Reconnect(FROM_HERE,
                     base::BindOnce(&ChimeBatteryServiceClient::Connect,
                                    base::Unretained(this)));
}

void ChimeBatteryServiceClient::OnChimeBatteryActiveChanged(bool active) {
  backoff_.OnSuccess();
  // A flag that arrives with no sensor attached is not kept, so a sensor attached later has no
  // value until the next notification.
  if (sensor_) sensor_->OnChimeBatteryActive(active);
}

void ChimeBatteryServiceClient::OnEvent1(bool value) { backoff_.OnSuccess(); }

ChimeBatteryActiveSensor::ChimeBatteryActiveSensor(
    ChimeBatteryServiceClient* client, InputObserver* observer)
    : client_(client), observer_(observer) {
  CHECK(client_);
  client_->set_sensor(this);
}

ChimeBatteryActiveSensor::~ChimeBatteryActiveSensor() {
  client_->set_sensor(nullptr);
}

void ChimeBatteryActiveSensor::OnChimeBatteryActive(bool active) {
  // Stored first, so that a GetValue() made from within Update() returns this flag.
  value_ = active;
  observer_->Update();
}

}  // namespace ondrel
