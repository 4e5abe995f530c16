#include "external_mojo/broker/service_manager_connector_impl.h"

#include <utility>

#include "external_mojo/broker/connector_impl.h"

namespace ondrel {

using service_manager::mojom::ConnectResult;

ExternalMojoBroker::ServiceManagerConnectorImpl::ServiceManagerConnectorImpl(
    ConnectorImpl* connector)
    : connector_(connector) {}

ExternalMojoBroker::ServiceManagerConnectorImpl::
    ~ServiceManagerConnectorImpl() = default;

void ExternalMojoBroker::ServiceManagerConnectorImpl::AddReceiver(
    mojo::PendingReceiver<service_manager::mojom::Connector> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::BindInterface(
    service_manager::mojom::ServiceSelectorPtr selector,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe,
    service_manager::mojom::BindInterfacePriority priority,
    BindInterfaceCallback callback) {
  connector_->BindToService(selector->service_name, interface_name,
                            std::move(interface_pipe));
  std::move(callback).Run(ConnectResult::SUCCEEDED, nullptr);
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::LookUpService(
    const std::string& service_name,
    LookUpServiceCallback callback) {
  // Never answered: dropping the callback closes this client's pipe.
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::PrepareService(
    service_manager::mojom::ServiceSelectorPtr selector,
    PrepareServiceCallback callback) {
  std::move(callback).Run(ConnectResult::SUCCEEDED, nullptr);
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::AddServiceInstance(
    service_manager::mojom::ServiceIdentityPtr identity,
    mojo::ScopedMessagePipeHandle service_pipe,
    mojo::PendingReceiver<service_manager::mojom::Connector> extra_receiver,
    AddServiceInstanceCallback callback) {
  // Not supported: the pipes close and, as for LookUpService, so does this
  // client's connection.
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::Clone(
    mojo::PendingReceiver<service_manager::mojom::Connector> receiver) {
  receivers_.Add(this, std::move(receiver));
}

}  // namespace ondrel
