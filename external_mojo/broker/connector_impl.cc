#include "external_mojo/broker/connector_impl.h"

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/trace_event/trace_event.h"

namespace ondrel {

ExternalMojoBroker::ConnectorImpl::ConnectorImpl() = default;
ExternalMojoBroker::ConnectorImpl::~ConnectorImpl() = default;

void ExternalMojoBroker::ConnectorImpl::AddReceiver(
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void ExternalMojoBroker::ConnectorImpl::RegisterServices(
    std::vector<external_mojo::mojom::ServiceRegistrationPtr> services) {
  for (auto& service : services)
    RegisterService(service->service_name, std::move(service->service_remote));
}

void ExternalMojoBroker::ConnectorImpl::RegisterService(
    const std::string& service_name,
    mojo::PendingRemote<external_mojo::mojom::ExternalService> remote) {
  mojo::Remote<external_mojo::mojom::ExternalService> service(
      std::move(remote));
  auto existing = registered_services_.find(service_name);
  if (existing != registered_services_.end()) {
    if (!existing->second.IsPeerClosed()) {
      LOG(ERROR) << "Duplicate service " << service_name;
      // Kept aside until the registered pipe's fate is known.
      service.set_disconnect_handler(
          base::BindOnce(&ConnectorImpl::StandbyDisconnected,
                         base::Unretained(this), service_name));
      standby_services_[service_name] = std::move(service);
      return;
    }
    // The old registration's peer is gone though its disconnect has not
    // been handled yet: record the loss now.
    ServiceDisconnected(service_name);
    standby_services_.erase(service_name);
  }
  AddService(service_name, std::move(service));
}

void ExternalMojoBroker::ConnectorImpl::AddService(
    const std::string& service_name,
    mojo::Remote<external_mojo::mojom::ExternalService> service) {
  TRACE_EVENT_INSTANT1("mojom", "RegisterService", TRACE_EVENT_SCOPE_THREAD,
                       "service", service_name);
  LOG(INFO) << "Register service " << service_name;
  service.set_disconnect_handler(
      base::BindOnce(&ConnectorImpl::ServiceDisconnected,
                     base::Unretained(this), service_name));
  mojo::Remote<external_mojo::mojom::ExternalService>& registered =
      registered_services_[service_name];
  registered = std::move(service);
  auto pending = pending_requests_.find(service_name);
  if (pending != pending_requests_.end()) {
    for (PendingBind& bind : pending->second)
      registered->OnBindInterface(bind.interface_name, std::move(bind.pipe));
    pending_requests_.erase(pending);
  }
  services_info_[service_name] = Times{base::TimeTicks::Now(),
                                       base::TimeTicks()};
}

void ExternalMojoBroker::ConnectorImpl::BindInterface(
    const std::string& service_name,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  BindToService(service_name, interface_name, std::move(interface_pipe));
}

void ExternalMojoBroker::ConnectorImpl::BindToService(
    const std::string& service_name,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  LOG(INFO) << "Request for " << service_name << ":" << interface_name;
  TRACE_EVENT_INSTANT1("mojom", "BindToService", TRACE_EVENT_SCOPE_THREAD,
                       "service", service_name);
  auto service = registered_services_.find(service_name);
  if (service != registered_services_.end()) {
    LOG(INFO) << "Found externally-registered " << service_name;
    service->second->OnBindInterface(interface_name, std::move(interface_pipe));
    return;
  }
  LOG(INFO) << service_name << " not found";
  pending_requests_[service_name].push_back(
      PendingBind{interface_name, std::move(interface_pipe)});
}

void ExternalMojoBroker::ConnectorImpl::ServiceDisconnected(
    const std::string& service_name) {
  LOG(INFO) << service_name << " disconnected";
  TRACE_EVENT_INSTANT1("mojom", "ServiceDisconnected",
                       TRACE_EVENT_SCOPE_THREAD, "service", service_name);
  registered_services_.erase(service_name);
  services_info_[service_name].disconnect_time = base::TimeTicks::Now();
  auto standby = standby_services_.find(service_name);
  if (standby == standby_services_.end())
    return;
  mojo::Remote<external_mojo::mojom::ExternalService> service =
      std::move(standby->second);
  standby_services_.erase(standby);
  if (!service.IsPeerClosed())
    AddService(service_name, std::move(service));
}

void ExternalMojoBroker::ConnectorImpl::StandbyDisconnected(
    const std::string& service_name) {
  standby_services_.erase(service_name);
}

void ExternalMojoBroker::ConnectorImpl::Clone(
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void ExternalMojoBroker::ConnectorImpl::BindServiceManagerConnector(
    mojo::ScopedMessagePipeHandle connector_pipe) {
  service_manager_connector_.AddReceiver(
      mojo::PendingReceiver<service_manager::mojom::Connector>(
          std::move(connector_pipe)));
}

void ExternalMojoBroker::ConnectorImpl::ListServices(
    ListServicesCallback callback) {
  std::vector<external_mojo::mojom::ServiceInfoPtr> services;
  services.reserve(services_info_.size());
  for (const auto& [name, times] : services_info_) {
    services.push_back(external_mojo::mojom::ServiceInfo::New(
        name, times.connect_time, times.disconnect_time));
  }
  std::move(callback).Run(std::move(services));
}

}  // namespace ondrel
