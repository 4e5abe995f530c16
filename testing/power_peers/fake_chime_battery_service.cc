/*
 * Keeps the observers that clients register and sends them active-state changes, well formed or
 * malformed. AddObserver() fills the list that the Send methods use, and DropClients() empties it
 * along with the receivers.
 */
#include "testing/power_peers/fake_chime_battery_service.h"

#include <utility>

#include "mojo/test/message_capture.h"

namespace ondrel {

namespace chime = iot::chime_battery::mojom;

FakeChimeBatteryService::FakeChimeBatteryService(ExternalConnector* connector)
    : FakePeerService(connector, kServiceName) {
  Offer<chime::ChimeBatteryService>(this, &receivers_);
}

FakeChimeBatteryService::~FakeChimeBatteryService() = default;

void FakeChimeBatteryService::SendActive(bool active) {
  for (auto& observer : Live(&observers_))
    observer->OnChimeBatteryActiveChanged(active);
}

void FakeChimeBatteryService::SendIgnoredNotification(bool value) {
  for (auto& observer : Live(&observers_)) observer->OnEvent1(value);
}

bool FakeChimeBatteryService::SendMalformedActive() {
  return SendRawMessage(&observers_,
                        mojo::test::OneWayBytes(0, {8, 0, 0, 0, 0, 0, 0, 0}));
}

// registrations_ is not reset, so a client that comes back after a drop raises it further.
void FakeChimeBatteryService::DropClients() {
  receivers_.Clear();
  observers_.clear();
}

void FakeChimeBatteryService::AddObserver(
    mojo::PendingRemote<chime::ChimeBatteryObserver> observer) {
  observers_.emplace_back(std::move(observer));
  ++registrations_;
  Notify();
}

void FakeChimeBatteryService::Request1(bool value, Request1Callback callback) {
  // Echoes the value straight back; nothing is stored and Notify() is not called.
  std::move(callback).Run(value);
}

}  // namespace ondrel
