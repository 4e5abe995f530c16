/*
 * Plays the connectivity manager over Mojo: a client binds through the base class and subscribes
 * with an observer, and a test then pushes notifications to the observers that were kept. The
 * setters decide whether a subscription is kept and how it is answered, so they must be called
 * before the client subscribes. Each send first drops the subscribers whose far end has closed.
 */
#include "testing/power_peers/fake_connectivity_manager.h"

#include <utility>

#include "mojo/test/message_capture.h"

namespace ondrel {

namespace vdsm = iot::vdsm::mojom;

namespace {

// One flag per kind asked for.
std::vector<bool> Results(size_t count, bool success) {
  return std::vector<bool>(count, success);
}

}  // namespace

FakeConnectivityManager::FakeConnectivityManager(ExternalConnector* connector)
    : FakePeerService(connector, kServiceName) {
  Offer<vdsm::ProcessSetupInterface>(this, &receivers_);
}

FakeConnectivityManager::~FakeConnectivityManager() = default;

void FakeConnectivityManager::SendBatterySaverMode(bool on) {
  for (auto& subscriber : Live(&subscribers_))
    subscriber->OnBatterySaverModeChanged(on);
}

void FakeConnectivityManager::SendOtherNotifications() {
  for (auto& subscriber : Live(&subscribers_)) {
    subscriber->OnEvent1(vdsm::Enum4::kValue3);
    subscriber->OnEvent25();
    subscriber->OnEvent34(true);
    subscriber->OnEvent98(nullptr);
    subscriber->OnEvent69(vdsm::Notice42::New("a", "b"));
  }
}

bool FakeConnectivityManager::SendMalformedBatterySaverMode() {
  // The payload is a bare Mojo struct header giving its own size, 8, so the bool has no room. On
  // success the first subscriber leaves the list and later sends pass it by.
  return SendRawMessage(&subscribers_,
                        mojo::test::OneWayBytes(33, {8, 0, 0, 0, 0, 0, 0, 0}));
}

void FakeConnectivityManager::DropClients() {
  // The pipes close before the held callbacks go: Mojo expects a reply callback to be run, or its
  // pipe closed, before it is destroyed.
  receivers_.Clear();
  subscribers_.clear();
  held_replies_.clear();
}

void FakeConnectivityManager::Subscribe(
    mojo::PendingRemote<vdsm::ObserverInterface> observer,
    const std::string& client_name,
    const std::vector<vdsm::PrimaryEventKind>& primary_kinds,
    const std::vector<vdsm::SecondaryEventKind>& secondary_kinds,
    SubscribeCallback callback) {
  // Recorded before the switches are looked at, so refused and held calls are listed too.
  subscriptions_.push_back({client_name, primary_kinds, secondary_kinds});
  if (!refuse_subscriptions_) subscribers_.emplace_back(std::move(observer));
  if (hold_replies_) {
    held_replies_.push_back(std::move(callback));
  } else {
    // Preset results win even over a refusal. Without them, two primary kinds under refusal give
    // {false, false}, while the secondary kinds still get true.
    std::move(callback).Run(primary_results_.value_or(Results(
                                primary_kinds.size(), !refuse_subscriptions_)),
                            Results(secondary_kinds.size(), true));
  }
  Notify();
}

void FakeConnectivityManager::ClientRequest1(
    const std::string& client_name,
    const std::vector<vdsm::PrimaryEventKind>& primary_kinds,
    const std::vector<vdsm::SecondaryEventKind>& secondary_kinds,
    ClientRequest1Callback callback) {
  std::move(callback).Run(Results(primary_kinds.size(), true),
                          Results(secondary_kinds.size(), true));
}

void FakeConnectivityManager::ClientRequest2(
    const std::string& client_name,
    const std::vector<vdsm::PrimaryEventKind>& primary_kinds,
    const std::vector<vdsm::SecondaryEventKind>& secondary_kinds,
    ClientRequest2Callback callback) {
  std::move(callback).Run(Results(primary_kinds.size(), true),
                          Results(secondary_kinds.size(), true));
}

}  // namespace ondrel
