// FakeMessageRouter: a MessageRouter whose tablet is the test. Sends are
// kept, each with its completion, until the test acknowledges, refuses or
// never answers them; observers and request callbacks are called when the
// test says so, on the test's sequence.

#ifndef IOT_SERVICES_USB_DOCK_LINK_TEST_FAKE_MESSAGE_ROUTER_H_
#define IOT_SERVICES_USB_DOCK_LINK_TEST_FAKE_MESSAGE_ROUTER_H_

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/check.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/link/message_router.h"

namespace ondrel::test {

namespace internal {
// Built before the router that uses them.
struct FakeRouterPeers {
  FakeDockdConnector connector;
  FakeMetricsLogger metrics;
};
}  // namespace internal

class FakeMessageRouter : private internal::FakeRouterPeers,
                          public MessageRouter {
 public:
  FakeMessageRouter() : MessageRouter(&connector, &metrics) {}

  void Start() override {}
  void Stop() override {}
  void AddRequestCallback(RequestCallback callback, RequestType type) override {
    callbacks_[type] = std::move(callback);
  }
  void AddObserver(Observer* observer) override {
    observers_.push_back(observer);
  }
  void RemoveObserver(Observer* observer) override {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                     observers_.end());
  }
  void SendResponse(dock_proto::DockResponse response,
                    ResponseSentCallback callback) override {
    sent_.push_back(response);
    pending_.push_back({std::move(response), std::move(callback)});
  }

  // Tells every observer of |state|.
  void SetConnectionState(ProtocolConnectionState state) {
    for (Observer* observer : std::vector<Observer*>(observers_))
      observer->OnConnectionChange(state, /*authenticated=*/false);
  }
  // Hands |request| to the callback of |type|.
  void Deliver(RequestType type, dock_proto::DockRequest request) {
    auto it = callbacks_.find(type);
    CHECK(it != callbacks_.end()) << "no callback for type " << type;
    it->second.Run(std::move(request));
  }

  // Completes the oldest send still waiting.
  void Complete(bool success) {
    CHECK(!pending_.empty());
    Pending send = std::move(pending_.front());
    pending_.erase(pending_.begin());
    std::move(send.callback)
        .Run(send.response.id(), send.response.sequence_number(), success);
  }
  // Takes the oldest send's completion, to run it later (or never).
  ResponseSentCallback TakeOldestCompletion(dock_proto::DockResponse* response) {
    CHECK(!pending_.empty());
    Pending send = std::move(pending_.front());
    pending_.erase(pending_.begin());
    if (response) *response = send.response;
    return std::move(send.callback);
  }

  size_t pending() const { return pending_.size(); }
  // Every message sent so far, in order.
  const std::vector<dock_proto::DockResponse>& sent() const { return sent_; }
  size_t observer_count() const { return observers_.size(); }

 private:
  struct Pending {
    dock_proto::DockResponse response;
    ResponseSentCallback callback;
  };

  std::map<RequestType, RequestCallback> callbacks_;
  std::vector<Observer*> observers_;
  std::vector<Pending> pending_;
  std::vector<dock_proto::DockResponse> sent_;
};

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_LINK_TEST_FAKE_MESSAGE_ROUTER_H_
