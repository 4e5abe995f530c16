// A process's handle on the external mojo broker: registers the services
// it hosts, binds interfaces of services hosted anywhere on the device,
// lists what the broker knows, and clones itself for other sequences.
#ifndef EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_CONNECTOR_H_
#define EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_CONNECTOR_H_

#include <memory>
#include <string>
#include <vector>

#include "base/callback_list.h"
#include "base/functional/callback.h"
#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace ondrel {

class ExternalService;

class ExternalConnector {
 public:
  // Makes a connector for the broker socket at |broker_path| and runs
  // |callback| with it before returning. The connector does not wait for
  // the broker: calls queue until a connection attempt (at once, then 100
  // ms apart doubling to 5 s) succeeds with a broker run by root or by this
  // process's user.
  static void Connect(
      const std::string& broker_path,
      base::OnceCallback<void(std::unique_ptr<ExternalConnector>)> callback);

  // A connector over an existing pipe (the in-process broker); it never
  // reconnects.
  static std::unique_ptr<ExternalConnector> Create(
      mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote);

  virtual ~ExternalConnector() = default;

  // |callback| runs each time the broker connection is lost. A connector
  // must not be destroyed from inside one of these callbacks.
  [[nodiscard]] virtual base::CallbackListSubscription
  AddConnectionErrorCallback(base::RepeatingClosure callback) = 0;

  virtual void RegisterService(const std::string& service_name,
                               ExternalService* service) = 0;
  virtual void RegisterService(
      const std::string& service_name,
      mojo::PendingRemote<external_mojo::mojom::ExternalService>
          service_remote) = 0;
  // |service_names| and |services| pair up by position; lists of unequal
  // length are a programming error.
  virtual void RegisterServices(
      const std::vector<std::string>& service_names,
      const std::vector<ExternalService*>& services) = 0;
  virtual void RegisterServices(
      std::vector<external_mojo::mojom::ServiceRegistrationPtr>
          services) = 0;

  // With |async|, the bind is sent from a posted task and dropped (pipe
  // closed) if this connector is destroyed first.
  virtual void BindInterface(const std::string& service_name,
                             const std::string& interface_name,
                             mojo::ScopedMessagePipeHandle interface_pipe,
                             bool async) = 0;

  template <typename Interface>
  void BindInterface(const std::string& service_name,
                     mojo::PendingReceiver<Interface> receiver,
                     bool async = false) {
    BindInterface(service_name, Interface::Name_, receiver.PassPipe(), async);
  }

  virtual std::unique_ptr<ExternalConnector> Clone() = 0;
  virtual mojo::PendingRemote<external_mojo::mojom::ExternalConnector>
  RequestConnector() = 0;
  virtual void BindServiceManagerConnector(
      mojo::ScopedMessagePipeHandle connector_pipe) = 0;
  virtual void ListServices(
      base::OnceCallback<
          void(std::vector<external_mojo::mojom::ServiceInfoPtr>)>
          callback) = 0;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_CONNECTOR_H_
