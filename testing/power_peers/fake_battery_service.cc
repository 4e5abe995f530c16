/*
 * Plays the battery service over mojo. Client calls arrive through receivers_; the two main Add
 * methods store the observers' remotes, and the Send methods push notifications to those still
 * live. Queries are answered at once with fixed values, except GetStatus(), which returns the
 * status last given to SendStatus().
 */
#include "testing/power_peers/fake_battery_service.h"

#include <utility>

#include "mojo/test/message_capture.h"

namespace ondrel {

namespace battery = iot::battery::mojom;

FakeBatteryService::FakeBatteryService(ExternalConnector* connector)
    : FakePeerService(connector, kServiceName) {
  Offer<battery::BatteryService>(this, &receivers_);
}

FakeBatteryService::~FakeBatteryService() = default;

void FakeBatteryService::SendStatus(float level, float remaining_runtime) {
  // Stored before sending, and even with no observers, so GetStatus() agrees with what was sent.
  // The struct pointer is move-only, hence a clone for each observer.
  last_status_ = battery::BatteryStatus::New(level, remaining_runtime, 0, 0);
  for (auto& observer : Live(&observers_))
    observer->OnBatteryStatusChanged(last_status_.Clone());
}

void FakeBatteryService::SendTemperature(float temperature) {
  for (auto& observer : Live(&temperature_observers_))
    observer->OnBatteryTemperatureChanged(temperature);
}

void FakeBatteryService::SendIgnoredNotifications() {
  for (auto& observer : Live(&observers_)) {
    observer->OnEvent0(battery::BatteryStateTriple::New(
        battery::Enum4::kValue3, battery::Enum3::kValue2,
        battery::Enum5::kValue4));
    observer->OnEvent2({battery::Enum5::kValue1});
    observer->OnEvent3(battery::Enum3::kValue0, battery::Enum6::kValue5);
  }
}

// Goes out as prebuilt bytes and leaves last_status_ alone, so GetStatus() still returns the last
// well-formed status.
bool FakeBatteryService::SendMalformedStatus() {
  // OnBatteryStatusChanged whose status pointer is null.
  return SendRawMessage(
      &observers_, mojo::test::OneWayBytes(
                       1, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

bool FakeBatteryService::SendMalformedTemperature() {
  // OnBatteryTemperatureChanged with a params struct of 8 bytes.
  return SendRawMessage(&temperature_observers_,
                        mojo::test::OneWayBytes(0, {8, 0, 0, 0, 0, 0, 0, 0}));
}

// Closes both directions: the pipes clients call in on and those to their observers.
// registrations_ and last_status_ are kept, so the count runs on when clients register again.
void FakeBatteryService::DropClients() {
  receivers_.Clear();
  observers_.clear();
  temperature_observers_.clear();
}

void FakeBatteryService::AddObserver(
    mojo::PendingRemote<battery::BatteryObserver> observer) {
  observers_.emplace_back(std::move(observer));
  ++registrations_;
  Notify();
}

// The observer is not stored, so its pipe closes when the parameter is destroyed, and
// registrations_ does not count it.
void FakeBatteryService::AddObserver1(
    mojo::PendingRemote<battery::AuxiliaryBatteryObserver> observer) {
  Notify();
}

void FakeBatteryService::AddTemperatureObserver(
    mojo::PendingRemote<battery::BatteryTemperatureObserver> observer) {
  temperature_observers_.emplace_back(std::move(observer));
  ++registrations_;
  Notify();
}

void FakeBatteryService::Request3(int64_t value) { Notify(); }

void FakeBatteryService::Query4(Query4Callback callback) {
  std::move(callback).Run(true, battery::Enum4::kValue0);
}

void FakeBatteryService::GetStatus(GetStatusCallback callback) {
  // Before the first SendStatus() this gives the initial level of 0 and remaining runtime of -1.
  std::move(callback).Run(true, last_status_.Clone());
}

void FakeBatteryService::Query6(Query6Callback callback) {
  std::move(callback).Run(true, {});
}

void FakeBatteryService::Query7(Query7Callback callback) {
  std::move(callback).Run(battery::Enum3::kValue0, battery::Enum6::kValue0);
}

void FakeBatteryService::GetReadings(GetReadingsCallback callback) {
  std::move(callback).Run(true, battery::BatteryReadings::New());
}

void FakeBatteryService::GetDetails(GetDetailsCallback callback) {
  // A null answer still completes the client's call; leaving the callback unrun would not.
  std::move(callback).Run(nullptr);
}

void FakeBatteryService::GetHistory(GetHistoryCallback callback) {
  std::move(callback).Run(nullptr);
}

}  // namespace ondrel
