// FakePowerService: the power service as its observers see it, for tests
// of its clients on an in-process broker.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_TEST_FAKE_POWER_SERVICE_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_TEST_FAKE_POWER_SERVICE_H_

#include <optional>
#include <string>
#include <utility>

#include "base/callback_list.h"
#include "base/functional/bind.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/cpp/external_service.h"
#include "iot_services/power/mojom/power.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote_set.h"

namespace ondrel::test {

// The power service as its observers see it: each registration hears the
// current mode or reading at once, every observer hears each change.
class FakePowerService : public ExternalService,
                         public iot::power::mojom::PowerService {
 public:
  using ModeReason = iot::power::mojom::ModeReason;
  using PowerMode = iot::power::mojom::PowerMode;

  static constexpr char kName[] = "power";

  // Registers "power" with |connector|, again after every broker reset.
  explicit FakePowerService(ExternalConnector* connector)
      : connector_(connector) {
    AddInterface<iot::power::mojom::PowerService>(base::BindRepeating(
        [](FakePowerService* service,
           mojo::PendingReceiver<iot::power::mojom::PowerService> receiver) {
          ++service->binds;
          service->receivers_.Add(service, std::move(receiver));
        },
        this));
    subscription_ = connector_->AddConnectionErrorCallback(base::BindRepeating(
        &FakePowerService::Register, base::Unretained(this)));
    Register();
  }

  void Register() { connector_->RegisterService(kName, this); }

  void SetMode(PowerMode mode) {
    mode_ = mode;
    for (auto& observer : mode_observers_)
      observer->OnModeChanged(mode, ModeReason::kModeReasonThermal);
  }
  // As if the service went away.
  void CloseAll() {
    receivers_.Clear();
    mode_observers_.Clear();
    temperature_observers_.Clear();
  }

  // iot::power::mojom::PowerService:
  void AddPowerModeObserver(
      mojo::PendingRemote<iot::power::mojom::PowerModeObserver> observer)
      override {
    mode_observers_.Get(mode_observers_.Add(std::move(observer)))
        ->OnModeChanged(mode_, ModeReason::kModeReasonThermal);
  }
  void AddBatteryTemperatureObserver(
      mojo::PendingRemote<iot::power::mojom::BatteryTemperatureObserver>)
      override {}
  void AddShortCircuitTemperatureObserver(
      mojo::PendingRemote<iot::power::mojom::ShortCircuitTemperatureObserver>
          observer) override {
    temperature_observers_.Get(temperature_observers_.Add(std::move(observer)))
        ->OnTemperatureChanged(temperature_);
  }
  void GetPowerMode(GetPowerModeCallback callback) override {
    std::move(callback).Run(mode_, ModeReason::kModeReasonThermal);
  }
  void GetThermalSensorValues(
      GetThermalSensorValuesCallback callback) override {
    std::move(callback).Run({});
  }
  void GetMitigatorConfig(const std::string& name,
                          GetMitigatorConfigCallback callback) override {
    std::move(callback).Run(std::nullopt);
  }
  void IsApproachingShutdown(IsApproachingShutdownCallback callback) override {
    std::move(callback).Run(false);
  }

  int binds = 0;

 private:
  ExternalConnector* const connector_;
  base::CallbackListSubscription subscription_;
  PowerMode mode_ = PowerMode::kPowerModeNormal;
  // Inside the short-circuit hysteresis: whenever it arrives, it changes
  // nothing.
  float temperature_ = 62;
  mojo::ReceiverSet<iot::power::mojom::PowerService> receivers_;
  mojo::RemoteSet<iot::power::mojom::PowerModeObserver> mode_observers_;
  mojo::RemoteSet<iot::power::mojom::ShortCircuitTemperatureObserver>
      temperature_observers_;
};

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_TEST_FAKE_POWER_SERVICE_H_
