// Base of every service hosted on the broker: its end of the broker's
// ExternalService pipe, and the bundle through which it offers interfaces.
#ifndef EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_SERVICE_H_
#define EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_SERVICE_H_

#include <string>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "external_mojo/public/cpp/interface_bundle.h"
#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/receiver.h"

namespace ondrel {

class ExternalService : public external_mojo::mojom::ExternalService {
 public:
  ExternalService();
  ExternalService(const ExternalService&) = delete;
  ExternalService& operator=(const ExternalService&) = delete;
  ~ExternalService() override;

  // Drops any earlier binding and returns a remote of a fresh one, bound on
  // the current sequence: one broker registration at a time.
  mojo::PendingRemote<external_mojo::mojom::ExternalService> GetReceiver();
  // Runs |on_lost| once when the pipe of the last GetReceiver closes: the
  // broker refused or dropped the registration, or went away. A later
  // GetReceiver drops it unrun.
  void SetBrokerPipeLostHandler(base::OnceClosure on_lost);
  base::WeakPtr<ExternalService> GetWeakPtr() {
    return weak_factory_.GetWeakPtr();
  }

  // external_mojo::mojom::ExternalService:
  void OnBindInterface(const std::string& interface_name,
                       mojo::ScopedMessagePipeHandle interface_pipe) override;

 protected:
  // Adds |binder| for Interface, replacing an earlier one.
  template <typename Interface>
  void AddInterface(
      base::RepeatingCallback<void(mojo::PendingReceiver<Interface>)> binder) {
    bundle_.RemoveInterface<Interface>();
    bundle_.AddInterface<Interface>(std::move(binder));
  }

  InterfaceBundle* bundle() { return &bundle_; }

 private:
  InterfaceBundle bundle_;
  mojo::Receiver<external_mojo::mojom::ExternalService> receiver_{this};
  base::WeakPtrFactory<ExternalService> weak_factory_{this};
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_SERVICE_H_
