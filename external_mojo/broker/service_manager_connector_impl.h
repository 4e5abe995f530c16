// The broker's answer to service-manager connector pipes: binds are routed
// like the broker's own (a bind the broker refuses is answered
// ACCESS_DENIED, or INVALID_ARGUMENT for an over-long name), the rest get
// minimal answers. Each pipe is a client pipe of the connection it came
// through (see ClientConnections).
#ifndef EXTERNAL_MOJO_BROKER_SERVICE_MANAGER_CONNECTOR_IMPL_H_
#define EXTERNAL_MOJO_BROKER_SERVICE_MANAGER_CONNECTOR_IMPL_H_

#include <set>
#include <string>

#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/broker/pending_binds.h"
#include "external_mojo/public/mojom/connector.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"

namespace ondrel {

class ExternalMojoBroker::ServiceManagerConnectorImpl
    : public service_manager::mojom::Connector {
 public:
  explicit ServiceManagerConnectorImpl(ConnectorImpl* connector);
  ServiceManagerConnectorImpl(const ServiceManagerConnectorImpl&) = delete;
  ServiceManagerConnectorImpl& operator=(const ServiceManagerConnectorImpl&) =
      delete;
  ~ServiceManagerConnectorImpl() override;

  // A pipe that came through |connection|, which has room for it.
  void AddReceiver(
      ConnectionId connection,
      mojo::PendingReceiver<service_manager::mojom::Connector> receiver);
  // Closes a pipe at once, dropping the replies it has not sent.
  void RemoveDiscardingUnsent(mojo::ReceiverId id);
  size_t QueuedOutgoingBytes(mojo::ReceiverId id) const {
    return receivers_.QueuedOutgoingBytes(id);
  }

  // service_manager::mojom::Connector:
  void BindInterface(service_manager::mojom::ServiceSelectorPtr selector,
                     const std::string& interface_name,
                     mojo::ScopedMessagePipeHandle interface_pipe,
                     service_manager::mojom::BindInterfacePriority priority,
                     BindInterfaceCallback callback) override;
  void LookUpService(const std::string& service_name,
                     LookUpServiceCallback callback) override;
  void PrepareService(service_manager::mojom::ServiceSelectorPtr selector,
                      PrepareServiceCallback callback) override;
  void AddServiceInstance(
      service_manager::mojom::ServiceIdentityPtr identity,
      mojo::ScopedMessagePipeHandle service_pipe,
      mojo::PendingReceiver<service_manager::mojom::Connector> extra_receiver,
      AddServiceInstanceCallback callback) override;
  void Clone(mojo::PendingReceiver<service_manager::mojom::Connector> receiver)
      override;

 private:
  // The client pipe the call being handled came on.
  BindClient CurrentClient() const;
  void OnClientGone();
  // Ends the current client pipe for a call the broker does not answer.
  // Binds it sent before stay until delivered, their requester goes or
  // their connection goes: the client did not leave.
  void EndForUnansweredCall();

  ConnectorImpl* const connector_;
  mojo::ReceiverSet<service_manager::mojom::Connector> receivers_;
  // Client pipes ended by EndForUnansweredCall whose closure is to come.
  std::set<mojo::ReceiverId> ended_by_broker_;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_SERVICE_MANAGER_CONNECTOR_IMPL_H_
