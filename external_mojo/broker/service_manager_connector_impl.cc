/*
 * Serves service-manager connector pipes from one receiver set, passing binds on to ConnectorImpl
 * and answering or ending the other calls itself. ConnectorImpl is told of a pipe when it is added
 * and when it closes, under a BindClient made of the kind and the receiver id. Calls that get no
 * reply mark their pipe in ended_by_broker_ before the dropped callback closes it, and the
 * disconnect handler reads that mark to tell such an end from a client that left.
 */
#include "external_mojo/broker/service_manager_connector_impl.h"

#include <optional>
#include <utility>

#include "base/functional/bind.h"
#include "external_mojo/broker/connector_impl.h"

namespace ondrel {

using service_manager::mojom::ConnectResult;

ExternalMojoBroker::ServiceManagerConnectorImpl::ServiceManagerConnectorImpl(
    ConnectorImpl* connector)
    : connector_(connector) {
  // Unretained holds because receivers_ is a member: the handler is destroyed with it.
  receivers_.set_disconnect_handler(base::BindRepeating(
      &ServiceManagerConnectorImpl::OnClientGone, base::Unretained(this)));
}

ExternalMojoBroker::ServiceManagerConnectorImpl::
    ~ServiceManagerConnectorImpl() = default;

void ExternalMojoBroker::ServiceManagerConnectorImpl::AddReceiver(
    ConnectionId connection,
    mojo::PendingReceiver<service_manager::mojom::Connector> receiver) {
  const mojo::ReceiverId id = receivers_.Add(this, std::move(receiver));
  connector_->PipeAdded({BindClient::Kind::kServiceManager, id}, connection);
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::RemoveDiscardingUnsent(
    mojo::ReceiverId id) {
  receivers_.RemoveDiscardingUnsent(id);
  // Drops the mark too, so that ended_by_broker_ keeps no id of a removed pipe; for an unmarked id
  // this does nothing.
  ended_by_broker_.erase(id);
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::BindInterface(
    service_manager::mojom::ServiceSelectorPtr selector,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe,
    service_manager::mojom::BindInterfacePriority priority,
    BindInterfaceCallback callback) {
  ConnectResult result = ConnectResult::SUCCEEDED;
  switch (connector_->BindToService(CurrentClient(), selector->service_name,
                                    interface_name,
                                    std::move(interface_pipe))) {
    // A queued bind counts as SUCCEEDED as well, so the answer says that the bind was accepted,
    // not that the service has it.
    case ConnectorImpl::BindResult::kDelivered:
    case ConnectorImpl::BindResult::kQueued:
      break;
    case ConnectorImpl::BindResult::kNameTooLong:
      result = ConnectResult::INVALID_ARGUMENT;
      break;
    case ConnectorImpl::BindResult::kRefused:
      result = ConnectResult::ACCESS_DENIED;
      break;
  }
  const BindClient client = CurrentClient();
  // The reply goes out before the check, so the check sees the pipe with this reply on it.
  std::move(callback).Run(result, nullptr);
  connector_->CheckUnreadReplies(client);
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::LookUpService(
    const std::string& service_name,
    LookUpServiceCallback callback) {
  // Never answered: dropping the callback closes this client's pipe.
  EndForUnansweredCall();
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::PrepareService(
    service_manager::mojom::ServiceSelectorPtr selector,
    PrepareServiceCallback callback) {
  const BindClient client = CurrentClient();
  // The selector is not looked at: the answer is the same for every name.
  std::move(callback).Run(ConnectResult::SUCCEEDED, nullptr);
  connector_->CheckUnreadReplies(client);
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::AddServiceInstance(
    service_manager::mojom::ServiceIdentityPtr identity,
    mojo::ScopedMessagePipeHandle service_pipe,
    mojo::PendingReceiver<service_manager::mojom::Connector> extra_receiver,
    AddServiceInstanceCallback callback) {
  // Not supported: the pipes close and, as for LookUpService, so does this
  // client's connection.
  EndForUnansweredCall();
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::Clone(
    mojo::PendingReceiver<service_manager::mojom::Connector> receiver) {
  const std::optional<ConnectionId> connection =
      connector_->AdmitPipe(CurrentClient());
  if (!connection)
    return;  // Dropping the receiver closes the pipe.
  AddReceiver(*connection, std::move(receiver));
}

BindClient ExternalMojoBroker::ServiceManagerConnectorImpl::CurrentClient()
    const {
  return {BindClient::Kind::kServiceManager, receivers_.current_receiver()};
}

// While this handler runs, current_receiver() names the pipe that closed. erase returns 1 for a
// marked pipe and 0 for another, so one step both reads and clears the mark: after a LookUpService
// the binds are kept, after a client's own close they are not.
void ExternalMojoBroker::ServiceManagerConnectorImpl::OnClientGone() {
  const BindClient client = CurrentClient();
  // The binds sent on a pipe the broker ended stay while its connection
  // lasts: the client did not leave.
  const bool ended_by_broker = ended_by_broker_.erase(client.id) > 0;
  connector_->PipeClosed(client, /*keep_binds=*/ended_by_broker);
}

void ExternalMojoBroker::ServiceManagerConnectorImpl::EndForUnansweredCall() {
  // Works only while a call is being handled, when current_receiver() is that call's pipe. The
  // callback is a parameter of the calling method and is destroyed after this returns, so the mark
  // is there before the pipe closes.
  ended_by_broker_.insert(receivers_.current_receiver());
}

}  // namespace ondrel
