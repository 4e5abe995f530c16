/*
 * Carries a process's calls to the broker over one pipe, bound on first use. With a
 * BrokerConnection, a lost pipe is replaced by a new clone and calls go on; without one, later
 * calls are dropped. Services given as ExternalService pointers are also watched: when one loses
 * its own pipe it is registered again after a backoff, for as long as it and a way to the broker
 * exist.
 */
#include "external_mojo/public/cpp/external_connector_impl.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/sequenced_task_runner.h"
#include "external_mojo/public/cpp/external_service.h"

namespace ondrel {

void ExternalConnector::Connect(
    const std::string& broker_path,
    base::OnceCallback<void(std::unique_ptr<ExternalConnector>)> callback) {
  auto broker_connection =
      base::MakeRefCounted<BrokerConnection>(broker_path);
  std::move(callback).Run(
      std::make_unique<ExternalConnectorImpl>(std::move(broker_connection)));
}

std::unique_ptr<ExternalConnector> ExternalConnector::Create(
    mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote) {
  return std::make_unique<ExternalConnectorImpl>(std::move(remote));
}

ExternalConnectorImpl::ExternalConnectorImpl(
    base::scoped_refptr<BrokerConnection> broker_connection)
    : broker_connection_(std::move(broker_connection)) {
  // Lets the connector be made on one sequence and used on another: the checker takes the sequence
  // of the first checked call. For the same reason the pipe stays in pending_remote_, unbound,
  // until a call needs it.
  DETACH_FROM_SEQUENCE(sequence_checker_);
  InitializeBrokerConnection();
}

ExternalConnectorImpl::ExternalConnectorImpl(
    mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote)
    : pending_remote_(std::move(remote)) {
  DETACH_FROM_SEQUENCE(sequence_checker_);
}

ExternalConnectorImpl::~ExternalConnectorImpl() {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Destroying the connector from one of its own error callbacks would
  // free the list while it runs.
  CHECK(!notifying_errors_);
}

base::CallbackListSubscription ExternalConnectorImpl::AddConnectionErrorCallback(
    base::RepeatingClosure callback) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return error_callbacks_.Add(std::move(callback));
}

void ExternalConnectorImpl::RegisterService(const std::string& service_name,
                                            ExternalService* service) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  mojo::PendingRemote<external_mojo::mojom::ExternalService> remote =
      service->GetReceiver();
  WatchRegistration(service_name, service);
  RegisterService(service_name, std::move(remote));
}

// Keeps one entry per name, so registering a name again replaces the service and cancels an
// attempt still waiting for it. The service is held weakly, and its handler holds this connector
// weakly, so either may be destroyed first. The handler runs once; RegisterAgain comes back here
// through RegisterService to set it anew.
void ExternalConnectorImpl::WatchRegistration(const std::string& service_name,
                                              ExternalService* service) {
  std::unique_ptr<Registration>& registration = registrations_[service_name];
  if (!registration)
    registration = std::make_unique<Registration>();
  registration->service = service->GetWeakPtr();
  registration->backoff.Cancel();
  registration->backoff.OnConnecting();
  service->SetBrokerPipeLostHandler(
      base::BindOnce(&ExternalConnectorImpl::OnServicePipeLost,
                     weak_factory_.GetWeakPtr(), service_name));
}

void ExternalConnectorImpl::OnServicePipeLost(const std::string& service_name) {
  auto registration = registrations_.find(service_name);
  if (registration == registrations_.end())
    return;
  // |backoff| is the registration's own, destroyed with it.
  registration->second->backoff.Reconnect(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("RegisterService"),
      base::BindOnce(&ExternalConnectorImpl::RegisterAgain,
                     base::Unretained(this), service_name));
}

void ExternalConnectorImpl::RegisterAgain(const std::string& service_name) {
  auto registration = registrations_.find(service_name);
  if (registration == registrations_.end())
    return;
  // Null once the service has been destroyed; its entry then goes and the attempts end.
  ExternalService* service = registration->second->service.get();
  // A lost pipe without a broker connection is not made again: there is
  // no way to the broker left.
  if (!service || (!connector_ && !pending_remote_)) {
    registrations_.erase(registration);
    return;
  }
  RegisterService(service_name, service);
}

// Called directly, this leaves the registration unwatched: with no ExternalService to ask for
// another pipe, this connector does not renew it once the pipe is lost.
void ExternalConnectorImpl::RegisterService(
    const std::string& service_name,
    mojo::PendingRemote<external_mojo::mojom::ExternalService>
        service_remote) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  std::vector<external_mojo::mojom::ServiceRegistrationPtr> services;
  services.push_back(external_mojo::mojom::ServiceRegistration::New(
      service_name, std::move(service_remote)));
  RegisterServices(std::move(services));
}

void ExternalConnectorImpl::RegisterServices(
    const std::vector<std::string>& service_names,
    const std::vector<ExternalService*>& services) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  CHECK_EQ(service_names.size(), services.size());
  std::vector<external_mojo::mojom::ServiceRegistrationPtr> registrations;
  for (size_t i = 0; i < services.size(); ++i) {
    registrations.push_back(external_mojo::mojom::ServiceRegistration::New(
        service_names[i], services[i]->GetReceiver()));
    WatchRegistration(service_names[i], services[i]);
  }
  RegisterServices(std::move(registrations));
}

void ExternalConnectorImpl::RegisterServices(
    std::vector<external_mojo::mojom::ServiceRegistrationPtr> services) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  BindRemoteIfNecessary();
  // Without a connector the registrations are destroyed on return, which closes their remotes.
  if (connector_)
    connector_->RegisterServices(std::move(services));
}

void ExternalConnectorImpl::BindInterface(
    const std::string& service_name,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe,
    bool async) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (!async) {
    BindInterfaceImmediately(service_name, interface_name,
                             std::move(interface_pipe));
    return;
  }
  // A posted bind goes out after calls made meanwhile: an async bind followed at once by
  // RegisterServices reaches the pipe second.
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("BindInterface"),
      base::BindOnce(&ExternalConnectorImpl::BindInterfaceImmediately,
                     weak_factory_.GetWeakPtr(), service_name, interface_name,
                     std::move(interface_pipe)));
}

void ExternalConnectorImpl::BindInterfaceImmediately(
    const std::string& service_name,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  // The pipe may have been lost and replaced since a bind was posted; looking for the remote here,
  // not when posting, sends it on the present one.
  BindRemoteIfNecessary();
  if (connector_) {
    connector_->BindInterface(service_name, interface_name,
                              std::move(interface_pipe));
  }
}

std::unique_ptr<ExternalConnector> ExternalConnectorImpl::Clone() {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Over a broker connection the clone gets a pipe from there and can reconnect. Otherwise its
  // pipe is cloned over this connector's, and its calls are dropped once that pipe is lost.
  if (broker_connection_)
    return std::make_unique<ExternalConnectorImpl>(broker_connection_);
  return std::make_unique<ExternalConnectorImpl>(RequestConnector());
}

mojo::PendingRemote<external_mojo::mojom::ExternalConnector>
ExternalConnectorImpl::RequestConnector() {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote;
  auto receiver = remote.InitWithNewPipeAndPassReceiver();
  BindRemoteIfNecessary();
  if (connector_)
    connector_->Clone(std::move(receiver));
  // Returned even when no clone could be asked for. The receiver is then destroyed with this call,
  // so the holder learns of it as a disconnect.
  return remote;
}

void ExternalConnectorImpl::BindServiceManagerConnector(
    mojo::ScopedMessagePipeHandle connector_pipe) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  BindRemoteIfNecessary();
  if (connector_)
    connector_->BindServiceManagerConnector(std::move(connector_pipe));
}

void ExternalConnectorImpl::ListServices(
    base::OnceCallback<void(std::vector<external_mojo::mojom::ServiceInfoPtr>)>
        callback) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  BindRemoteIfNecessary();
  // Without a connector the callback is destroyed unrun, so a caller must not count on an answer.
  if (connector_)
    connector_->ListServices(std::move(callback));
}

void ExternalConnectorImpl::InitializeBrokerConnection() {
  // Needs pending_remote_ to be empty, which is why OnMojoDisconnect resets it first. The remote
  // end can be used at once: messages wait in the pipe until the clone reaches the broker.
  auto receiver = pending_remote_.InitWithNewPipeAndPassReceiver();
  connection_generation_ = broker_connection_->ConnectClone(
      connection_generation_, std::move(receiver));
}

void ExternalConnectorImpl::BindRemoteIfNecessary() {
  // A connector over a lost pipe without a broker connection has nothing
  // left to send on; its calls are dropped.
  if (connector_ || !pending_remote_)
    return;
  connector_.Bind(std::move(pending_remote_));
  // Unretained holds because connector_ is a member and drops its handler when reset or destroyed.
  // For the same reason each new pipe needs the handler set again.
  connector_.set_disconnect_handler(base::BindOnce(
      &ExternalConnectorImpl::OnMojoDisconnect, base::Unretained(this)));
}

void ExternalConnectorImpl::OnMojoDisconnect() {
  connector_.reset();
  pending_remote_.reset();
  // The new pipe is bound before the callbacks run, so they can already make calls on it. Binding
  // it without waiting for a call matters too: an unbound pipe has no disconnect handler, and its
  // loss would go unnoticed until the next call.
  if (broker_connection_) {
    InitializeBrokerConnection();
    BindRemoteIfNecessary();
  }
  notifying_errors_ = true;
  error_callbacks_.Notify();
  notifying_errors_ = false;
}

}  // namespace ondrel
