#include "external_mojo/broker/connector_impl.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/trace_event/trace_event.h"

namespace ondrel {
namespace {

bool NameFits(const std::string& name) {
  return name.size() <= ExternalMojoBroker::kMaxNameLength;
}

const char* RefusalReason(PendingBinds::Refusal refusal) {
  switch (refusal) {
    case PendingBinds::Refusal::kServiceFull:
      return "too many binds wait for that service";
    case PendingBinds::Refusal::kClientFull:
      return "its client has too many binds waiting";
    case PendingBinds::Refusal::kAllFull:
      return "too many binds wait for services";
    case PendingBinds::Refusal::kNone:
      break;
  }
  return "";
}

// " (N more since the last line)" when lines were held back.
std::string HeldBack(size_t count) {
  if (count == 0)
    return std::string();
  return " (" + std::to_string(count) + " more since the last line)";
}

}  // namespace

ExternalMojoBroker::ConnectorImpl::ConnectorImpl()
    : pending_requests_({kMaxWaitingBindsPerService, kMaxWaitingBindsPerClient,
                         kMaxWaitingBinds}),
      services_info_(kMaxDepartedServices) {
  receivers_.set_disconnect_handler(base::BindRepeating(
      &ConnectorImpl::OnClientGone, base::Unretained(this)));
}

ExternalMojoBroker::ConnectorImpl::~ConnectorImpl() = default;

void ExternalMojoBroker::ConnectorImpl::AddReceiver(
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver) {
  receivers_.Add(this, std::move(receiver));
}

BindClient ExternalMojoBroker::ConnectorImpl::CurrentClient() const {
  return {BindClient::Kind::kExternalConnector, receivers_.current_receiver()};
}

void ExternalMojoBroker::ConnectorImpl::OnClientGone() {
  DropBindsOf(CurrentClient());
}

void ExternalMojoBroker::ConnectorImpl::DropBindsOf(const BindClient& client) {
  pending_requests_.DropClient(client);
}

void ExternalMojoBroker::ConnectorImpl::RegisterServices(
    std::vector<external_mojo::mojom::ServiceRegistrationPtr> services) {
  const mojo::ReceiverId from = receivers_.current_receiver();
  for (auto& service : services) {
    RegisterService(from, service->service_name,
                    std::move(service->service_remote));
  }
}

void ExternalMojoBroker::ConnectorImpl::RegisterService(
    mojo::ReceiverId from,
    const std::string& service_name,
    mojo::PendingRemote<external_mojo::mojom::ExternalService> remote) {
  if (!NameFits(service_name)) {
    size_t held_back;
    if (refused_registrations_log_.ShouldLog(&held_back)) {
      LOG(ERROR) << "Refused a registration: a name of " << service_name.size()
                 << " bytes (at most " << kMaxNameLength << ")"
                 << HeldBack(held_back);
    }
    return;  // Dropping the remote closes the pipe.
  }
  Registration registration{
      mojo::Remote<external_mojo::mojom::ExternalService>(std::move(remote)),
      from};
  auto existing = registered_services_.find(service_name);
  if (existing != registered_services_.end()) {
    if (!existing->second.remote.IsPeerClosed()) {
      LOG(ERROR) << "Duplicate service " << service_name;
      if (existing->second.owner != from)
        return;  // Dropped: its pipe closes, which tells its service.
      // Kept aside until the registered pipe's fate is known.
      registration.remote.set_disconnect_handler(
          base::BindOnce(&ConnectorImpl::StandbyDisconnected,
                         base::Unretained(this), service_name));
      standby_services_[service_name] = std::move(registration);
      return;
    }
    // The old registration's peer is gone though its disconnect has not
    // been handled yet: record the loss now.
    ServiceDisconnected(service_name);
    standby_services_.erase(service_name);
  }
  if (TooManyRegistered(from, service_name))
    return;  // Dropped: its pipe closes, which tells its service.
  AddService(service_name, std::move(registration));
}

size_t ExternalMojoBroker::ConnectorImpl::RegisteredCountOf(
    mojo::ReceiverId client) const {
  return std::count_if(
      registered_services_.begin(), registered_services_.end(),
      [client](const auto& entry) { return entry.second.owner == client; });
}

bool ExternalMojoBroker::ConnectorImpl::TooManyRegistered(
    mojo::ReceiverId from, const std::string& service_name) {
  std::string reason;
  if (RegisteredCountOf(from) >= kMaxRegisteredServicesPerClient) {
    reason = "its client has " +
             std::to_string(kMaxRegisteredServicesPerClient) +
             " services registered";
  } else if (registered_services_.size() >= kMaxRegisteredServices) {
    reason =
        std::to_string(kMaxRegisteredServices) + " services are registered";
  } else {
    return false;
  }
  size_t held_back;
  if (refused_registrations_log_.ShouldLog(&held_back)) {
    LOG(ERROR) << "Refused a registration of " << service_name << ": " << reason
               << HeldBack(held_back);
  }
  return true;
}

void ExternalMojoBroker::ConnectorImpl::AddService(
    const std::string& service_name,
    Registration registration) {
  TRACE_EVENT_INSTANT1("mojom", "RegisterService", TRACE_EVENT_SCOPE_THREAD,
                       "service", service_name);
  LOG(INFO) << "Register service " << service_name;
  registration.remote.set_disconnect_handler(
      base::BindOnce(&ConnectorImpl::ServiceDisconnected,
                     base::Unretained(this), service_name));
  Registration& registered = registered_services_[service_name];
  registered = std::move(registration);
  std::vector<PendingBinds::Bind> waiting =
      pending_requests_.Take(service_name);
  for (PendingBinds::Bind& bind : waiting) {
    registered.remote->OnBindInterface(bind.interface_name,
                                       std::move(bind.pipe));
  }
  services_info_.Registered(service_name);
  if (!waiting.empty()) DropServicesThatDoNotRead();
}

void ExternalMojoBroker::ConnectorImpl::BindInterface(
    const std::string& service_name,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  BindToService(CurrentClient(), service_name, interface_name,
                std::move(interface_pipe));
}

ExternalMojoBroker::ConnectorImpl::BindResult
ExternalMojoBroker::ConnectorImpl::BindToService(
    const BindClient& from,
    const std::string& service_name,
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  if (!NameFits(service_name) || !NameFits(interface_name)) {
    size_t held_back;
    if (refused_binds_log_.ShouldLog(&held_back)) {
      LOG(WARNING) << "Refused a bind: a name of "
                   << std::max(service_name.size(), interface_name.size())
                   << " bytes (at most " << kMaxNameLength << ")"
                   << HeldBack(held_back);
    }
    return BindResult::kNameTooLong;  // The pipe closes here.
  }
  LOG(INFO) << "Request for " << service_name << ":" << interface_name;
  TRACE_EVENT_INSTANT1("mojom", "BindToService", TRACE_EVENT_SCOPE_THREAD,
                       "service", service_name);
  auto service = registered_services_.find(service_name);
  if (service != registered_services_.end()) {
    LOG(INFO) << "Found externally-registered " << service_name;
    service->second.remote->OnBindInterface(interface_name,
                                            std::move(interface_pipe));
    // Only this service's unsent binds can have grown.
    if (service->second.remote.QueuedOutgoingHandles() > 0)
      DropServicesThatDoNotRead();
    return BindResult::kDelivered;
  }
  LOG(INFO) << service_name << " not found";
  PendingBinds::Refusal refusal = pending_requests_.Add(
      from, service_name, interface_name, std::move(interface_pipe));
  if (refusal == PendingBinds::Refusal::kNone)
    return BindResult::kQueued;
  size_t held_back;
  if (refused_binds_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Refused a bind for " << service_name << ":"
                 << interface_name << ": " << RefusalReason(refusal)
                 << HeldBack(held_back);
  }
  return BindResult::kTooManyWaiting;
}

void ExternalMojoBroker::ConnectorImpl::ServiceDisconnected(
    const std::string& service_name) {
  LOG(INFO) << service_name << " disconnected";
  TRACE_EVENT_INSTANT1("mojom", "ServiceDisconnected",
                       TRACE_EVENT_SCOPE_THREAD, "service", service_name);
  registered_services_.erase(service_name);
  services_info_.Disconnected(service_name);
  auto standby = standby_services_.find(service_name);
  if (standby == standby_services_.end())
    return;
  Registration registration = std::move(standby->second);
  standby_services_.erase(standby);
  if (!registration.remote.IsPeerClosed())
    AddService(service_name, std::move(registration));
}

std::vector<UnsentBinds>
ExternalMojoBroker::ConnectorImpl::UnsentBindsByService() const {
  // Each bind carries one pipe: the pipes queued count the binds.
  std::vector<UnsentBinds> unsent;
  for (const auto& [name, registration] : registered_services_) {
    const size_t count = registration.remote.QueuedOutgoingHandles();
    if (count > 0) unsent.push_back({name, count});
  }
  return unsent;
}

void ExternalMojoBroker::ConnectorImpl::DropServicesThatDoNotRead() {
  for (const UnsentBinds& service : ServicesLeavingTooManyUnsent(
           UnsentBindsByService(),
           {kMaxUnsentBindsPerService, kMaxUnsentBinds})) {
    auto registered = registered_services_.find(service.service_name);
    if (registered == registered_services_.end()) continue;
    size_t held_back;
    if (dropped_services_log_.ShouldLog(&held_back)) {
      LOG(WARNING)
          << "Dropped service " << service.service_name << ", which leaves "
          << service.count << " binds unread (at most "
          << (service.count > kMaxUnsentBindsPerService
                  ? std::to_string(kMaxUnsentBindsPerService) + " per service"
                  : std::to_string(kMaxUnsentBinds) + " for all services")
          << ")" << HeldBack(held_back);
    }
    // Its queue goes too: a plain close would keep writing it.
    registered->second.remote.ResetDiscardingUnsent();
    ServiceDisconnected(service.service_name);
  }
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
  std::move(callback).Run(services_info_.List());
  CheckUnreadReplies();
}

bool ExternalMojoBroker::ConnectorImpl::TooManyUnreadReplies(
    size_t queued_bytes) {
  if (queued_bytes <= kMaxUnsentReplyBytes)
    return false;
  size_t held_back;
  if (closed_clients_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Closed a client that leaves " << queued_bytes
                 << " bytes of replies unread (at most "
                 << kMaxUnsentReplyBytes << ")" << HeldBack(held_back);
  }
  return true;
}

void ExternalMojoBroker::ConnectorImpl::CheckUnreadReplies() {
  CloseIfRepliesUnread(receivers_, CurrentClient());
}

}  // namespace ondrel
