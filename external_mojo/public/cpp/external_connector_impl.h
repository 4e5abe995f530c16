// The connector: its own pipe to the broker, bound on first use so that it
// may be made on one sequence and used on another. From the first use on it
// stays on that sequence (checked in debug builds).
#ifndef EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_CONNECTOR_IMPL_H_
#define EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_CONNECTOR_IMPL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/callback_list.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/reconnect_backoff.h"
#include "base/sequence_checker.h"
#include "external_mojo/public/cpp/broker_connection.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class ExternalConnectorImpl : public ExternalConnector {
 public:
  // Shares |broker_connection| and clones a pipe over it.
  explicit ExternalConnectorImpl(
      base::scoped_refptr<BrokerConnection> broker_connection);
  // Uses |remote| as is; never reconnects.
  explicit ExternalConnectorImpl(
      mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote);
  ExternalConnectorImpl(const ExternalConnectorImpl&) = delete;
  ExternalConnectorImpl& operator=(const ExternalConnectorImpl&) = delete;
  ~ExternalConnectorImpl() override;

  // ExternalConnector:
  base::CallbackListSubscription AddConnectionErrorCallback(
      base::RepeatingClosure callback) override;
  void RegisterService(const std::string& service_name,
                       ExternalService* service) override;
  void RegisterService(
      const std::string& service_name,
      mojo::PendingRemote<external_mojo::mojom::ExternalService>
          service_remote) override;
  void RegisterServices(const std::vector<std::string>& service_names,
                        const std::vector<ExternalService*>& services) override;
  void RegisterServices(
      std::vector<external_mojo::mojom::ServiceRegistrationPtr> services)
      override;
  void BindInterface(const std::string& service_name,
                     const std::string& interface_name,
                     mojo::ScopedMessagePipeHandle interface_pipe,
                     bool async) override;
  using ExternalConnector::BindInterface;
  std::unique_ptr<ExternalConnector> Clone() override;
  mojo::PendingRemote<external_mojo::mojom::ExternalConnector>
  RequestConnector() override;
  void BindServiceManagerConnector(
      mojo::ScopedMessagePipeHandle connector_pipe) override;
  void ListServices(
      base::OnceCallback<
          void(std::vector<external_mojo::mojom::ServiceInfoPtr>)> callback)
      override;

 private:
  void InitializeBrokerConnection();
  void BindRemoteIfNecessary();
  void OnMojoDisconnect();
  // Registers |service| under |service_name| again when its pipe to the
  // broker closes (the broker refused or dropped it): at once the first
  // time, then backing off (base::ReconnectBackoff), as long as this
  // connector has a way to the broker.
  void WatchRegistration(const std::string& service_name,
                         ExternalService* service);
  void OnServicePipeLost(const std::string& service_name);
  void RegisterAgain(const std::string& service_name);
  void BindInterfaceImmediately(const std::string& service_name,
                                const std::string& interface_name,
                                mojo::ScopedMessagePipeHandle interface_pipe);

  base::scoped_refptr<BrokerConnection> broker_connection_;
  uint64_t connection_generation_ = 0;
  mojo::PendingRemote<external_mojo::mojom::ExternalConnector> pending_remote_;
  mojo::Remote<external_mojo::mojom::ExternalConnector> connector_;
  base::RepeatingClosureList error_callbacks_;
  struct Registration {
    base::WeakPtr<ExternalService> service;
    base::ReconnectBackoff backoff;
  };
  // One per name registered through this connector with a service object.
  std::map<std::string, std::unique_ptr<Registration>> registrations_;
  bool notifying_errors_ = false;
  SEQUENCE_CHECKER(sequence_checker_);
  base::WeakPtrFactory<ExternalConnectorImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_PUBLIC_CPP_EXTERNAL_CONNECTOR_IMPL_H_
