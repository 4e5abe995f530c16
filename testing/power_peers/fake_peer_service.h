// What the fake battery, chime-battery and connectivity-manager services
// share: registration under their service name (again after every broker
// reset), counting the binds they get, refusing them on demand, and a hook
// that runs after everything they receive, so tests can wait for it.

#ifndef TESTING_POWER_PEERS_FAKE_PEER_SERVICE_H_
#define TESTING_POWER_PEERS_FAKE_PEER_SERVICE_H_

#include <string>
#include <utility>
#include <vector>

#include "base/callback_list.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/time/time.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/cpp/external_service.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace ondrel {

class FakePeerService : public ExternalService {
 public:
  FakePeerService(ExternalConnector* connector, std::string service_name);
  FakePeerService(const FakePeerService&) = delete;
  FakePeerService& operator=(const FakePeerService&) = delete;
  ~FakePeerService() override;

  const std::string& service_name() const { return service_name_; }

  // Each later bind is counted and its pipe closed at once.
  void set_refuse_binds(bool refuse) { refuse_binds_ = refuse; }
  int binds() const { return static_cast<int>(bind_times_.size()); }
  // When each bind arrived, refused ones included.
  const std::vector<base::TimeTicks>& bind_times() const { return bind_times_; }

  // Runs after every bind and every message received.
  void set_on_event(base::RepeatingClosure on_event) {
    on_event_ = std::move(on_event);
  }

  // Closes every pipe clients hold to this service and its observers.
  virtual void DropClients() = 0;

 protected:
  // Offers Interface, implemented by |impl|, through |receivers|.
  template <typename Interface>
  void Offer(Interface* impl, mojo::ReceiverSet<Interface>* receivers) {
    AddInterface<Interface>(
        base::BindRepeating(&FakePeerService::BindReceiver<Interface>,
                            base::Unretained(this), impl, receivers));
  }

  void Notify() {
    if (on_event_) on_event_.Run();
  }

  // The remotes whose far end is still open; the others are dropped.
  template <typename Interface>
  static std::vector<mojo::Remote<Interface>>& Live(
      std::vector<mojo::Remote<Interface>>* remotes) {
    std::erase_if(*remotes, [](const mojo::Remote<Interface>& remote) {
      return remote.IsPeerClosed();
    });
    return *remotes;
  }

  // Sends |bytes| as a message on the pipe of the first live remote of
  // |remotes|, taking it out: the pipe is kept open, so that only the
  // receiver's checks can close it. False when there is none.
  template <typename Interface>
  bool SendRawMessage(std::vector<mojo::Remote<Interface>>* remotes,
                      std::vector<uint8_t> bytes) {
    if (Live(remotes).empty()) return false;
    malformed_pipes_.push_back(remotes->front().Unbind().PassPipe());
    remotes->erase(remotes->begin());
    SendRaw(malformed_pipes_.back(), std::move(bytes));
    return true;
  }

 private:
  template <typename Interface>
  void BindReceiver(Interface* impl, mojo::ReceiverSet<Interface>* receivers,
                    mojo::PendingReceiver<Interface> receiver) {
    bind_times_.push_back(base::TimeTicks::Now());
    if (!refuse_binds_) receivers->Add(impl, std::move(receiver));
    Notify();
  }

  static void SendRaw(const mojo::ScopedMessagePipeHandle& pipe,
                      std::vector<uint8_t> bytes);
  void Register();

  ExternalConnector* const connector_;
  const std::string service_name_;
  base::CallbackListSubscription broker_reset_subscription_;
  bool refuse_binds_ = false;
  std::vector<base::TimeTicks> bind_times_;
  base::RepeatingClosure on_event_;
  std::vector<mojo::ScopedMessagePipeHandle> malformed_pipes_;
};

}  // namespace ondrel

#endif  // TESTING_POWER_PEERS_FAKE_PEER_SERVICE_H_
