// A stand-in for the battery service ("battery"): keeps the observers that
// clients register and sends them what a test asks for, including messages
// that break the wire contract.

#ifndef TESTING_POWER_PEERS_FAKE_BATTERY_SERVICE_H_
#define TESTING_POWER_PEERS_FAKE_BATTERY_SERVICE_H_

#include <cstdint>
#include <vector>

#include "iot_services/power/mojom/battery.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "testing/power_peers/fake_peer_service.h"

namespace ondrel {

class FakeBatteryService : public FakePeerService,
                           public iot::battery::mojom::BatteryService {
 public:
  static constexpr char kServiceName[] = "battery";

  // Registers with the broker at once.
  explicit FakeBatteryService(ExternalConnector* connector);
  ~FakeBatteryService() override;

  // To every status observer (the level and the remaining runtime).
  void SendStatus(float level, float remaining_runtime);
  // To every temperature observer.
  void SendTemperature(float temperature);
  // The three status notifications a client takes and ignores.
  void SendIgnoredNotifications();
  // A status notification without its status, to the first status
  // observer, and a temperature notification of the wrong size to the
  // first temperature observer. False when there was no observer.
  bool SendMalformedStatus();
  bool SendMalformedTemperature();

  // Observers whose pipes are still open.
  size_t observer_count() { return Live(&observers_).size(); }
  size_t temperature_observer_count() {
    return Live(&temperature_observers_).size();
  }
  // AddObserver and AddTemperatureObserver calls so far.
  int registrations() const { return registrations_; }

  void DropClients() override;

  // iot::battery::mojom::BatteryService:
  void AddObserver(mojo::PendingRemote<iot::battery::mojom::BatteryObserver>
                       observer) override;
  void AddObserver1(
      mojo::PendingRemote<iot::battery::mojom::AuxiliaryBatteryObserver>
          observer) override;
  void AddTemperatureObserver(
      mojo::PendingRemote<iot::battery::mojom::BatteryTemperatureObserver>
          observer) override;
  void Request3(int64_t value) override;
  void Query4(Query4Callback callback) override;
  void GetStatus(GetStatusCallback callback) override;
  void Query6(Query6Callback callback) override;
  void Query7(Query7Callback callback) override;
  void GetReadings(GetReadingsCallback callback) override;
  void GetDetails(GetDetailsCallback callback) override;
  void GetHistory(GetHistoryCallback callback) override;

 private:
  mojo::ReceiverSet<iot::battery::mojom::BatteryService> receivers_;
  std::vector<mojo::Remote<iot::battery::mojom::BatteryObserver>> observers_;
  std::vector<mojo::Remote<iot::battery::mojom::BatteryTemperatureObserver>>
      temperature_observers_;
  iot::battery::mojom::BatteryStatusPtr last_status_ =
      iot::battery::mojom::BatteryStatus::New(0.0f, -1.0f, 0, 0);
  int registrations_ = 0;
};

}  // namespace ondrel

#endif  // TESTING_POWER_PEERS_FAKE_BATTERY_SERVICE_H_
