/*
 * Routes each requested interface name to its binder, for direct calls and for remotes attached
 * through AddReceiver alike.
 */
#include "external_mojo/public/cpp/interface_bundle.h"

namespace ondrel {

InterfaceBundle::InterfaceBundle() = default;
InterfaceBundle::~InterfaceBundle() = default;

void InterfaceBundle::BindInterface(
    const std::string& interface_name,
    mojo::ScopedMessagePipeHandle interface_pipe) {
  auto it = binders_.find(interface_name);
  if (it == binders_.end()) {
    LOG(WARNING) << "Interface '" << interface_name << "' is not exposed by this "
                 << "bundle, but a consumer tried to bind it.";
    return;  // |interface_pipe| closes here.
  }
  it->second->BindPipe(std::move(interface_pipe));
}

void InterfaceBundle::AddReceiver(
    mojo::PendingReceiver<ondrel::mojom::RemoteInterfaces> receiver) {
  // All receivers share this bundle's binders, so an interface added later can also be reached
  // over pipes attached earlier.
  receivers_.Add(this, std::move(receiver));
}

}  // namespace ondrel
