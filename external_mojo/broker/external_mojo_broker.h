// The rendezvous point of the device's mojo services: processes connect
// over a unix socket, register services by name and bind interfaces of
// services by name; binds for services not registered yet wait for them.
// Lives on one I/O thread; other threads reach it by posting tasks.
#ifndef EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_
#define EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/time/time.h"
#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"

namespace ondrel {

// One peer's share of a limit of the broker that all share: a peer is the
// user a socket connection comes from (all its connections together), or
// one direct pipe of this process.
constexpr size_t PeerShare(size_t limit) {
  return limit / 4;
}

// What unprivileged peers (socket peers running as neither root nor the
// broker's own user) take of such a limit together: the last share stays
// for the broker's own direct pipes and for root and its own user, so
// that other users holding all they may never lock the daemon's own
// services out. A privileged peer may use the whole limit, each within
// its share.
constexpr size_t UnprivilegedShare(size_t limit) {
  return limit - PeerShare(limit);
}

class ExternalMojoBroker {
 public:
  // The socket's mode: owner and group may connect, others may not.
  static constexpr unsigned kSocketMode = 0770;

  // What clients can make the broker keep. A client is a connection: a
  // socket connection accepted from another process, or a direct pipe of
  // this one. Everything that comes through a connection is charged to it
  // and to its peer (the user it comes from), one peer takes at most a
  // quarter of any limit shared by all (PeerShare), unprivileged peers
  // together at most three quarters (UnprivilegedShare), so that other
  // users and the broker's own always find room, and what a connection
  // left goes when it goes (for a socket connection: when its pipe 0
  // closes or the process that connected exits, whatever it handed back
  // to the broker). Each limit below that all share is so split, the
  // unread-reply budget too.
  // Longest service name and interface name taken, in bytes; a bind or a
  // registration with a longer one is refused (its pipe closed).
  static constexpr size_t kMaxNameLength = 256;
  // Socket connections, each holding a client pipe: per peer user and in
  // all. Beyond either the connection is closed at once.
  static constexpr size_t kMaxConnections = 64;
  static constexpr size_t kMaxConnectionsPerUser = PeerShare(kMaxConnections);
  // Client pipes (each holding a descriptor): a connection's pipe 0, its
  // clones and theirs, its service-manager pipes. Per connection, per peer
  // user and, over the socket, in all. A pipe beyond them is closed.
  static constexpr size_t kMaxClientPipes = 128;
  static constexpr size_t kMaxClientPipesPerUser = PeerShare(kMaxClientPipes);
  static constexpr size_t kMaxClientPipesPerConnection = 16;
  // Binds waiting for a service that has not registered yet, each holding
  // a descriptor: per service name and in all. A bind over a limit is
  // refused (its pipe closed).
  static constexpr size_t kMaxWaitingBindsPerService = 32;
  static constexpr size_t kMaxWaitingBinds = 128;
  // Services no longer registered that ListServices still lists; the one
  // that went first is dropped first.
  static constexpr size_t kMaxDepartedServices = 64;
  // Replies that wait unread on a peer's pipes, and on all. Beyond either
  // the connection (of that peer, or of all) holding the most is closed.
  static constexpr size_t kMaxUnsentReplyBytes = 1024 * 1024;
  static constexpr size_t kMaxUnsentReplyBytesInAll = 4 * kMaxUnsentReplyBytes;
  // Services registered, each holding a descriptor (as many again may
  // stand by for their own names). A registration over the limit is
  // refused (its pipe closed), as a duplicate is; it counts until its
  // registration goes.
  static constexpr size_t kMaxRegisteredServices = 128;
  // Binds handed to registered services that wait in the broker unsent
  // because their service does not read its pipe, each holding a
  // descriptor (and a message of a few hundred bytes at most), charged to
  // the peer of the connection that asked for them, and closed when that
  // connection goes. The limits hold for binds for a service that leaves
  // any unsent: beyond a peer's share its binds for such services are
  // refused, beyond the limit all binds for them are, binds that waited
  // for the service to register included (a service that reads still gets
  // its own, whoever asks, so each limit may be passed by one bind per
  // registered service).
  static constexpr size_t kMaxUnsentBinds = 128;
  // A service that has taken no bind for this long while binds wait for it
  // is dropped: its registration goes, its pipe is closed (so it learns,
  // and registers again) and the binds it left are closed.
  static constexpr base::TimeDelta kMaxServiceReadDelay =
      base::TimeDelta::FromSeconds(30);
  // With these, what clients can leave (client pipes, registrations and as
  // many standing by, waiting binds, unsent binds, a pidfd per socket
  // connection) holds some 830 descriptors at most, and one user some 170:
  // within the default limit of 1,024 that dockhost shares with the broker
  // it hosts.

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
  // Clients (socket connections and direct pipes) held now.
  size_t ClientCountForTesting() const;
  // Ends every client as if each had left: all their pipes close.
  void EndClientsForTesting();
  // Binds waiting for services that have not registered.
  size_t WaitingBindCountForTesting() const;
  // Binds handed to registered services that wait unsent.
  size_t UnsentBindCountForTesting() const;
  // Replies that wait unread on client pipes, in bytes.
  size_t UnsentReplyBytesForTesting() const;

  class ConnectorImpl;
  class ServiceManagerConnectorImpl;
  class ReadWatcher;

 private:
  std::unique_ptr<ConnectorImpl> connector_;
  std::unique_ptr<ReadWatcher> read_watcher_;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_EXTERNAL_MOJO_BROKER_H_
