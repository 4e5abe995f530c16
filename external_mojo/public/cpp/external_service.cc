#include "external_mojo/public/cpp/external_service.h"

namespace ondrel {

ExternalService::ExternalService() = default;

ExternalService::~ExternalService() {
  // The broker pipe closes before the bundle's receivers and binders go.
  receiver_.reset();
}

mojo::PendingRemote<external_mojo::mojom::ExternalService>
ExternalService::GetReceiver() {
  receiver_.reset();
  return receiver_.BindNewPipeAndPassRemote();
}

void ExternalService::OnBindInterface(
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  bundle_.BindInterface(interface_name, std::move(interface_pipe));
}

}  // namespace ondrel
