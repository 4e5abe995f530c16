// The rendezvous point of the device's mojo services: processes connect
// over a unix socket, register services by name and bind interfaces of
// services by name; binds for services not registered yet wait for them.
// Lives on one I/O thread; other threads reach it by posting tasks.
#ifndef EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_
#define EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"

namespace ondrel {

class ExternalMojoBroker {
 public:
  // The socket's mode: owner and group may connect, others may not.
  static constexpr unsigned kSocketMode = 0770;

  // What clients can make the broker keep. Whatever a client leaves also
  // goes when it goes (its pipes close).
  // Longest service name and interface name taken, in bytes; a bind or a
  // registration with a longer one is refused (its pipe closed).
  static constexpr size_t kMaxNameLength = 256;
  // Binds waiting for a service that has not registered yet, each holding
  // a descriptor: per service name, per client pipe and in all. A bind over
  // a limit is refused (its pipe closed).
  static constexpr size_t kMaxWaitingBindsPerService = 32;
  static constexpr size_t kMaxWaitingBindsPerClient = 64;
  static constexpr size_t kMaxWaitingBinds = 128;
  // Services no longer registered that ListServices still lists; the one
  // that went first is dropped first.
  static constexpr size_t kMaxDepartedServices = 64;
  // A client pipe whose replies wait unread beyond this is closed.
  static constexpr size_t kMaxUnsentReplyBytes = 1024 * 1024;
  // Services registered, each holding a descriptor: per client pipe and in
  // all. A registration over a limit is refused (its pipe closed), as a
  // duplicate is; it counts until its registration goes.
  static constexpr size_t kMaxRegisteredServicesPerClient = 32;
  static constexpr size_t kMaxRegisteredServices = 128;
  // Binds handed to a registered service that wait in the broker unsent
  // because the service does not read its pipe, each holding a descriptor
  // (and a message of a few hundred bytes at most): per service and for
  // all services. Over either limit the service leaving the most is
  // dropped: its registration goes and those binds' pipes are closed.
  static constexpr size_t kMaxUnsentBindsPerService = 32;
  static constexpr size_t kMaxUnsentBinds = 128;
  // With these, what clients leave (waiting binds, registrations and as
  // many standing by, unsent binds) holds some 520 descriptors at most,
  // besides the client pipes themselves: well within the default limit of
  // 1,024 that dockhost shares with the broker it hosts.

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
  // Binds waiting for services that have not registered.
  size_t WaitingBindCountForTesting() const;
  // Binds handed to registered services that wait unsent.
  size_t UnsentBindCountForTesting() const;

  class ConnectorImpl;
  class ServiceManagerConnectorImpl;
  class ReadWatcher;

 private:
  std::unique_ptr<ConnectorImpl> connector_;
  std::unique_ptr<ReadWatcher> read_watcher_;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_
