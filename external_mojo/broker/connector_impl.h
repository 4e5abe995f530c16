// The broker's registry and routing: its end of every client's
// ExternalConnector pipe.
#ifndef EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_
#define EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/log_rate_limiter.h"
#include "base/time/time.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/broker/pending_binds.h"
#include "external_mojo/broker/service_history.h"
#include "external_mojo/broker/service_manager_connector_impl.h"
#include "external_mojo/broker/unsent_binds.h"
#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class ExternalMojoBroker::ConnectorImpl
    : public external_mojo::mojom::ExternalConnector {
 public:
  // Lines about refused requests and closed clients: at most one of each
  // kind per interval (a client can provoke them at will).
  static constexpr base::TimeDelta kRefusalLogInterval =
      base::TimeDelta::FromSeconds(10);

  enum class BindResult { kDelivered, kQueued, kNameTooLong, kTooManyWaiting };

  ConnectorImpl();
  ConnectorImpl(const ConnectorImpl&) = delete;
  ConnectorImpl& operator=(const ConnectorImpl&) = delete;
  ~ConnectorImpl() override;

  void AddReceiver(
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver);
  // Routes a bind that arrived on the client pipe |from|. A refused bind's
  // pipe is closed.
  BindResult BindToService(const BindClient& from,
                           const std::string& service_name,
                           const std::string& interface_name,
                           mojo::ScopedMessagePipeHandle interface_pipe);
  // The client pipe |client| closed: the binds it left waiting go.
  void DropBindsOf(const BindClient& client);
  // Closes the client pipe |client| of |receivers| when replies wait unread
  // on it beyond the limit (rate-limited WARNING): its queue and the binds
  // it left waiting go. Removing does not run the disconnect handler.
  template <typename Receivers>
  void CloseIfRepliesUnread(Receivers& receivers, const BindClient& client) {
    if (!TooManyUnreadReplies(receivers.QueuedOutgoingBytes(client.id)))
      return;
    receivers.RemoveDiscardingUnsent(client.id);
    DropBindsOf(client);
  }

  size_t receiver_count() const { return receivers_.size(); }
  size_t waiting_bind_count() const { return pending_requests_.size(); }
  size_t registered_count() const { return registered_services_.size(); }
  // Binds handed to registered services that wait unsent, of each service
  // that has any.
  std::vector<UnsentBinds> UnsentBindsByService() const;

  // external_mojo::mojom::ExternalConnector:
  void RegisterServices(
      std::vector<external_mojo::mojom::ServiceRegistrationPtr> services)
      override;
  void BindInterface(const std::string& service_name,
                     const std::string& interface_name,
                     mojo::ScopedMessagePipeHandle interface_pipe) override;
  void Clone(mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>
                 receiver) override;
  void BindServiceManagerConnector(
      mojo::ScopedMessagePipeHandle connector_pipe) override;
  void ListServices(ListServicesCallback callback) override;

 private:
  // A registered service and the client pipe it was registered over.
  struct Registration {
    mojo::Remote<external_mojo::mojom::ExternalService> remote;
    mojo::ReceiverId owner = 0;
  };

  // The client pipe the call being handled came on.
  BindClient CurrentClient() const;
  // True when |queued_bytes| of replies are beyond the limit; logs then.
  bool TooManyUnreadReplies(size_t queued_bytes);
  void RegisterService(
      mojo::ReceiverId from,
      const std::string& service_name,
      mojo::PendingRemote<external_mojo::mojom::ExternalService> remote);
  // Services registered over the client pipe |client|.
  size_t RegisteredCountOf(mojo::ReceiverId client) const;
  // True, and logs (rate-limited), when |from| or the broker has as many
  // services registered as allowed.
  bool TooManyRegistered(mojo::ReceiverId from,
                         const std::string& service_name);
  void AddService(const std::string& service_name, Registration registration);
  // Drops the services whose binds wait unsent beyond the limits, closing
  // those binds' pipes.
  void DropServicesThatDoNotRead();
  void ServiceDisconnected(const std::string& service_name);
  void StandbyDisconnected(const std::string& service_name);
  void OnClientGone();
  // Closes the current client pipe when its replies pile up unread.
  void CheckUnreadReplies();

  ServiceManagerConnectorImpl service_manager_connector_{this};
  mojo::ReceiverSet<external_mojo::mojom::ExternalConnector> receivers_;
  std::map<std::string, Registration> registered_services_;
  // A registration refused as a duplicate while the registered service's
  // pipe still looked open, from the client pipe that registered it: it
  // takes over if that pipe turns out to be closed, so a service that
  // registers again right after losing its old pipe is not lost. One per
  // name, the latest. A duplicate from any other client pipe is refused.
  std::map<std::string, Registration> standby_services_;
  PendingBinds pending_requests_;
  ServiceHistory services_info_;
  base::LogRateLimiter refused_binds_log_{kRefusalLogInterval};
  base::LogRateLimiter refused_registrations_log_{kRefusalLogInterval};
  base::LogRateLimiter closed_clients_log_{kRefusalLogInterval};
  base::LogRateLimiter dropped_services_log_{kRefusalLogInterval};
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_
