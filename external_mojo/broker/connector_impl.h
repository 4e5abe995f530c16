// The broker's registry and routing: its end of every client's
// ExternalConnector pipe.
#ifndef EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_
#define EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/time/time.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/broker/service_manager_connector_impl.h"
#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class ExternalMojoBroker::ConnectorImpl
    : public external_mojo::mojom::ExternalConnector {
 public:
  ConnectorImpl();
  ConnectorImpl(const ConnectorImpl&) = delete;
  ConnectorImpl& operator=(const ConnectorImpl&) = delete;
  ~ConnectorImpl() override;

  void AddReceiver(
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver);
  void BindToService(const std::string& service_name,
                     const std::string& interface_name,
                     mojo::ScopedMessagePipeHandle interface_pipe);
  size_t receiver_count() const { return receivers_.size(); }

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
  struct PendingBind {
    std::string interface_name;
    mojo::ScopedMessagePipeHandle pipe;
  };
  struct Times {
    base::TimeTicks connect_time;
    base::TimeTicks disconnect_time;
  };

  void RegisterService(
      const std::string& service_name,
      mojo::PendingRemote<external_mojo::mojom::ExternalService> remote);
  void AddService(
      const std::string& service_name,
      mojo::Remote<external_mojo::mojom::ExternalService> service);
  void ServiceDisconnected(const std::string& service_name);
  void StandbyDisconnected(const std::string& service_name);

  ServiceManagerConnectorImpl service_manager_connector_{this};
  mojo::ReceiverSet<external_mojo::mojom::ExternalConnector> receivers_;
  std::map<std::string, mojo::Remote<external_mojo::mojom::ExternalService>>
      registered_services_;
  // A registration refused as a duplicate while the registered service's
  // pipe still looked open: it takes over if that pipe turns out to be
  // closed, so a service that registers again right after losing its old
  // pipe is not lost. One per name, the latest.
  std::map<std::string, mojo::Remote<external_mojo::mojom::ExternalService>>
      standby_services_;
  std::map<std::string, std::vector<PendingBind>> pending_requests_;
  std::map<std::string, Times> services_info_;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_
