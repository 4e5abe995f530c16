// A stand-in for the connectivity manager ("VDSM::SetupService"): answers
// subscriptions (or refuses them), keeps the subscribers and sends them the
// battery-saver mode, other notifications, or messages that break the wire
// contract.

#ifndef TESTING_POWER_PEERS_FAKE_CONNECTIVITY_MANAGER_H_
#define TESTING_POWER_PEERS_FAKE_CONNECTIVITY_MANAGER_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "iot_services/power/mojom/vdsm.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "testing/power_peers/fake_peer_service.h"

namespace ondrel {

class FakeConnectivityManager : public FakePeerService,
                                public iot::vdsm::mojom::ProcessSetupInterface {
 public:
  static constexpr char kServiceName[] = "VDSM::SetupService";

  // One Subscribe call as it arrived.
  struct Subscription {
    std::string client_name;
    std::vector<iot::vdsm::mojom::PrimaryEventKind> primary_kinds;
    std::vector<iot::vdsm::mojom::SecondaryEventKind> secondary_kinds;
  };

  // Registers with the broker at once.
  explicit FakeConnectivityManager(ExternalConnector* connector);
  ~FakeConnectivityManager() override;

  // Later subscriptions are answered with false for every primary kind
  // (and the subscriber is not kept).
  void set_refuse_subscriptions(bool refuse) { refuse_subscriptions_ = refuse; }
  // Later subscriptions are not answered at all (the callback is kept).
  void set_hold_replies(bool hold) { hold_replies_ = hold; }
  // Later subscriptions are answered with exactly these primary results.
  void set_primary_results(std::optional<std::vector<bool>> results) {
    primary_results_ = std::move(results);
  }

  // To every subscriber of the battery-saver mode.
  void SendBatterySaverMode(bool on);
  // A few of the other notifications, which subscribers take and drop.
  void SendOtherNotifications();
  // A battery-saver notification with a params struct of 8 bytes, to the
  // first subscriber. False when there was none.
  bool SendMalformedBatterySaverMode();

  const std::vector<Subscription>& subscriptions() const {
    return subscriptions_;
  }
  size_t subscriber_count() { return Live(&subscribers_).size(); }

  void DropClients() override;

  // iot::vdsm::mojom::ProcessSetupInterface:
  void Subscribe(
      mojo::PendingRemote<iot::vdsm::mojom::ObserverInterface> observer,
      const std::string& client_name,
      const std::vector<iot::vdsm::mojom::PrimaryEventKind>& primary_kinds,
      const std::vector<iot::vdsm::mojom::SecondaryEventKind>& secondary_kinds,
      SubscribeCallback callback) override;
  void ClientRequest1(
      const std::string& client_name,
      const std::vector<iot::vdsm::mojom::PrimaryEventKind>& primary_kinds,
      const std::vector<iot::vdsm::mojom::SecondaryEventKind>& secondary_kinds,
      ClientRequest1Callback callback) override;
  void ClientRequest2(
      const std::string& client_name,
      const std::vector<iot::vdsm::mojom::PrimaryEventKind>& primary_kinds,
      const std::vector<iot::vdsm::mojom::SecondaryEventKind>& secondary_kinds,
      ClientRequest2Callback callback) override;

 private:
  mojo::ReceiverSet<iot::vdsm::mojom::ProcessSetupInterface> receivers_;
  std::vector<mojo::Remote<iot::vdsm::mojom::ObserverInterface>> subscribers_;
  std::vector<Subscription> subscriptions_;
  std::vector<SubscribeCallback> held_replies_;
  bool refuse_subscriptions_ = false;
  bool hold_replies_ = false;
  std::optional<std::vector<bool>> primary_results_;
};

}  // namespace ondrel

#endif  // TESTING_POWER_PEERS_FAKE_CONNECTIVITY_MANAGER_H_
