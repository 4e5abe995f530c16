/*
 * Follows the battery-saver mode over two pipes: manager_ carries the subscription request out,
 * and receiver_ takes the notifications coming back. Subscribe() rebuilds both, and every recovery
 * ends there: a refusal by way of retry_timer_, a closed pipe by way of backoff_. value_ is left
 * alone meanwhile, so the last known mode stays readable while the sensor subscribes again.
 */
#include "iot_services/power/inputs/low_battery_mode_sensor.h"

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "external_mojo/public/cpp/external_connector.h"

namespace ondrel {

LowBatteryModeSensor::LowBatteryModeSensor(
    const iot::power::config::LowBatteryModeSensor& config,
    InputObserver* observer, ExternalConnector* connector)
    : observer_(observer), connector_(connector) {
  Subscribe();
}

LowBatteryModeSensor::~LowBatteryModeSensor() = default;

void LowBatteryModeSensor::Subscribe() {
  // Drops whatever attempt is still pending on either path; left running, it would later tear down
  // the subscription made here.
  retry_timer_.Stop();
  backoff_.Cancel();
  subscribed_ = false;
  manager_.reset();
  backoff_.OnConnecting();
  connector_->BindInterface(kConnectivityManagerServiceName,
                            manager_.BindNewPipeAndPassReceiver(),
                            /*async=*/true);
  // Unretained holds because manager_ is a member: once reset or destroyed, it runs no more
  // callbacks.
  manager_.set_disconnect_handler(base::BindOnce(
      &LowBatteryModeSensor::OnManagerLost, base::Unretained(this)));
  receiver_.reset();
  auto observer = receiver_.BindNewPipeAndPassRemote();
  receiver_.set_disconnect_handler(base::BindOnce(
      &LowBatteryModeSensor::OnNotificationsLost, base::Unretained(this)));
  manager_->Subscribe(std::move(observer), kConnectivityClientName,
                      {vdsm::PrimaryEventKind::kBatterySaverMode}, {},
                      base::BindOnce(&LowBatteryModeSensor::OnSubscribed,
                                     base::Unretained(this)));
}

void LowBatteryModeSensor::OnSubscribed(
    const std::vector<bool>& primary_results,
    const std::vector<bool>& secondary_results) {
  // Even a refusal counts as success here, since the manager answered; the wait after a refusal is
  // retry_timer_'s business.
  backoff_.OnSuccess();
  ObserverUpdateCallback(primary_results);
}

void LowBatteryModeSensor::ObserverUpdateCallback(
    const std::vector<bool>& results) {
  // One false is enough: {true, false} is refused, with a single log line and retry. An empty list
  // counts as accepted.
  for (bool result : results) {
    if (!result) {
      LOG(ERROR) << "Could not subscribe to vdsm!";
      retry_timer_.Start(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("ObserverUpdateCallback"),
          kRetryDelay,
          base::BindOnce(&LowBatteryModeSensor::Subscribe,
                         base::Unretained(this)));
      return;
    }
  }
  subscribed_ = true;
}

void LowBatteryModeSensor::OnManagerLost() {
  backoff_.Reconnect(FROM_HERE, base::BindOnce(&LowBatteryModeSensor::Subscribe,
                                               base::Unretained(this)));
}

void LowBatteryModeSensor::OnNotificationsLost() {
  // Before the manager accepted the subscription, or when it went away
  // altogether, the reply or OnManagerLost takes care of it.
  if (!subscribed_ || manager_.IsPeerClosed()) return;
  LOG(WARNING) << "Battery saver notifications stopped, subscribing again.";
  backoff_.Reconnect(FROM_HERE, base::BindOnce(&LowBatteryModeSensor::Subscribe,
                                               base::Unretained(this)));
}

void LowBatteryModeSensor::OnBatterySaverModeChanged(bool battery_saver_mode) {
  backoff_.OnSuccess();
  LOG(INFO) << "Received battery saver mode: " << (battery_saver_mode ? 1 : 0);
  // Repeats are logged but not passed on. An empty value_ equals neither mode, so the first
  // notification is reported even when it says false.
  if (value_ == battery_saver_mode) return;
  value_ = battery_saver_mode;
  observer_->Update();
}

}  // namespace ondrel
