// A stand-in for the chime-battery service ("chime_battery"): keeps the
// observers that clients register and sends them what a test asks for.

#ifndef TESTING_POWER_PEERS_FAKE_CHIME_BATTERY_SERVICE_H_
#define TESTING_POWER_PEERS_FAKE_CHIME_BATTERY_SERVICE_H_

#include <vector>

#include "iot_services/power/mojom/chime_battery.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "testing/power_peers/fake_peer_service.h"

namespace ondrel {

class FakeChimeBatteryService
    : public FakePeerService,
      public iot::chime_battery::mojom::ChimeBatteryService {
 public:
  static constexpr char kServiceName[] = "chime_battery";

  // Registers with the broker at once.
  explicit FakeChimeBatteryService(ExternalConnector* connector);
  ~FakeChimeBatteryService() override;

  void SendActive(bool active);
  // The second notification, which clients take and ignore.
  void SendIgnoredNotification(bool value);
  // An activity notification with a params struct of 8 bytes, to the first
  // observer. False when there was none.
  bool SendMalformedActive();

  size_t observer_count() { return Live(&observers_).size(); }
  int registrations() const { return registrations_; }

  void DropClients() override;

  // iot::chime_battery::mojom::ChimeBatteryService:
  void AddObserver(
      mojo::PendingRemote<iot::chime_battery::mojom::ChimeBatteryObserver>
          observer) override;
  void Request1(bool value, Request1Callback callback) override;

 private:
  mojo::ReceiverSet<iot::chime_battery::mojom::ChimeBatteryService> receivers_;
  std::vector<mojo::Remote<iot::chime_battery::mojom::ChimeBatteryObserver>>
      observers_;
  int registrations_ = 0;
};

}  // namespace ondrel

#endif  // TESTING_POWER_PEERS_FAKE_CHIME_BATTERY_SERVICE_H_
