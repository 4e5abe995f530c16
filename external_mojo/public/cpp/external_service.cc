/*
 * Passes bind requests from the broker's pipe to the bundle, which picks a binder by interface
 * name.
 */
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

void ExternalService::SetBrokerPipeLostHandler(base::OnceClosure on_lost) {
  // An unbound receiver accepts no disconnect handler, so before the first GetReceiver |on_lost|
  // is dropped without running.
  if (receiver_.is_bound())
    receiver_.set_disconnect_handler(std::move(on_lost));
}

void ExternalService::OnBindInterface(
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  bundle_.BindInterface(interface_name, std::move(interface_pipe));
}

}  // namespace ondrel
