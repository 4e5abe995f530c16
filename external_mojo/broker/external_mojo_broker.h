// The rendezvous point of the device's mojo services: processes connect
// over a unix socket, register services by name and bind interfaces of
// services by name; binds for services not registered yet wait for them.
// Lives on one I/O thread; other threads reach it by posting tasks.
#ifndef EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_
#define EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_

#include <memory>
#include <string>

#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"

namespace ondrel {

class ExternalMojoBroker {
 public:
  // The socket's mode: owner and group may connect, others may not.
  static constexpr unsigned kSocketMode = 0770;

  explicit ExternalMojoBroker(const std::string& broker_path);
  ExternalMojoBroker(const ExternalMojoBroker&) = delete;
  ExternalMojoBroker& operator=(const ExternalMojoBroker&) = delete;
  ~ExternalMojoBroker();

  // A connector pipe that does not go through the socket.
  void BindConnector(
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver);

  // False when the socket could not be set up (the direct pipes still
  // work).
  bool is_listening() const;

  // Client pipes held now (accepted connections, clones, direct pipes).
  size_t ConnectionCountForTesting() const;

  class ConnectorImpl;
  class ServiceManagerConnectorImpl;
  class ReadWatcher;

 private:
  std::unique_ptr<ConnectorImpl> connector_;
  std::unique_ptr<ReadWatcher> read_watcher_;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_
