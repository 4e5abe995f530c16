// The broker's registry and routing: its end of every client's
// ExternalConnector pipe.
#ifndef EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_
#define EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/log_rate_limiter.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "external_mojo/broker/client_connections.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/broker/pending_binds.h"
#include "external_mojo/broker/service_history.h"
#include "external_mojo/broker/service_manager_connector_impl.h"
#include "external_mojo/broker/unsent_binds.h"
#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class ExternalMojoBroker::ConnectorImpl
    : public external_mojo::mojom::ExternalConnector {
 public:
  // Lines about refused requests and closed clients: at most one of each
  // kind per interval (a client can provoke them at will).
  static constexpr base::TimeDelta kRefusalLogInterval =
      base::TimeDelta::FromSeconds(10);
  // The INFO lines of binds: at most kRoutineLogBurst binds' two lines
  // per interval, so that the few binds of a client starting up (or of a
  // peer gone) are all told, and a flood is not. The same for the lines of
  // registrations and of services that went, each kind apart.
  static constexpr base::TimeDelta kRoutineLogInterval =
      base::TimeDelta::FromSeconds(1);
  static constexpr size_t kRoutineLogBurst = 16;

  enum class BindResult { kDelivered, kQueued, kNameTooLong, kRefused };

  ConnectorImpl();
  ConnectorImpl(const ConnectorImpl&) = delete;
  ConnectorImpl& operator=(const ConnectorImpl&) = delete;
  ~ConnectorImpl() override;

  // Whether a socket connection from a peer running as |uid| may be taken
  // now; logs (rate-limited) when not.
  bool MayAccept(uid_t uid);
  // The pipe 0 of a connection accepted from a peer running as |uid|.
  // |peer_process| becomes readable when the process that connected has
  // gone (a pidfd; a pipe's read end in tests): the connection ends then,
  // whatever that process handed back to the broker. Invalid: not
  // watched (a kernel without pidfds); the connection ends with its pipe 0.
  void AddAcceptedConnection(
      uid_t uid,
      base::ScopedFD peer_process,
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> root);
  // A direct pipe of this process (no socket).
  void AddReceiver(
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver);

  // The connection of the client pipe a new pipe came through, when it may
  // take one more; nothing (and a rate-limited WARNING) when not: the new
  // pipe is then to be closed.
  std::optional<ConnectionId> AdmitPipe(const BindClient& through);
  void PipeAdded(const BindClient& pipe, ConnectionId connection);
  // A client pipe closed. |keep_binds|: the broker ended it itself, so the
  // binds sent on it stay while the connection lasts.
  void PipeClosed(const BindClient& pipe, bool keep_binds);

  // Routes a bind that arrived on the client pipe |from|. A refused bind's
  // pipe is closed.
  BindResult BindToService(const BindClient& from,
                           const std::string& service_name,
                           const std::string& interface_name,
                           mojo::ScopedMessagePipeHandle interface_pipe);
  // Closes a connection when the replies waiting unread on the pipes of
  // |client|'s peer are beyond its share (the connection of that peer
  // holding the most), when those of unprivileged users together are
  // beyond theirs and |client|'s peer is one of them (the connection of
  // theirs holding the most), or when all waiting replies are beyond the
  // broker's bound (the connection holding the most; rate-limited
  // WARNING).
  void CheckUnreadReplies(const BindClient& client);

  // Ends every connection (see EndConnection).
  void EndAllConnections();

  size_t receiver_count() const { return receivers_.size(); }
  size_t client_pipe_count() const { return connections_.pipe_count(); }
  size_t connection_count() const { return connections_.connection_count(); }
  size_t waiting_bind_count() const { return pending_requests_.size(); }
  size_t registered_count() const { return registered_services_.size(); }
  size_t standby_count() const { return standby_services_.size(); }
  // Binds handed to registered services that wait unsent.
  size_t UnsentBindCount() const;
  // Replies that wait unread on client pipes, in bytes.
  size_t UnsentReplyBytes() const;

  // external_mojo::mojom::ExternalConnector:
  void RegisterServices(
      std::vector<external_mojo::mojom::ServiceRegistrationPtr> services)
      override;
  void BindInterface(const std::string& service_name,
                     const std::string& interface_name,
                     mojo::ScopedMessagePipeHandle interface_pipe) override;
  void Clone(mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>
                 receiver) override;
  void BindServiceManagerConnector(
      mojo::ScopedMessagePipeHandle connector_pipe) override;
  void ListServices(ListServicesCallback callback) override;

 private:
  // A registered service, the client pipe it was registered over, the
  // connection that pipe belongs to and that connection's peer.
  struct Registration {
    mojo::Remote<external_mojo::mojom::ExternalService> remote;
    mojo::ReceiverId owner = 0;
    ConnectionId connection = 0;
    Peer peer;
  };
  // The process behind an accepted connection, watched for its exit.
  struct PeerProcessWatch {
    base::ScopedFD process;
    std::unique_ptr<base::FileDescriptorWatcher::Controller> controller;
  };

  // The client pipe the call being handled came on.
  BindClient CurrentClient() const;
  ConnectionId ConnectionOf(const BindClient& pipe) const;
  void RegisterService(
      mojo::ReceiverId from,
      const std::string& service_name,
      mojo::PendingRemote<external_mojo::mojom::ExternalService> remote);
  // True, and logs (rate-limited), when |peer| or the broker has as many
  // services registered as allowed.
  bool TooManyRegistered(const Peer& peer, const std::string& service_name);
  void AddService(const std::string& service_name, Registration registration);
  // Hands a bind to a registered service and charges it, while it waits
  // unsent, to |peer| and |connection|, which asked for it.
  void SendBind(const std::string& service_name,
                Registration& registration,
                const Peer& peer,
                ConnectionId connection,
                const std::string& interface_name,
                mojo::ScopedMessagePipeHandle interface_pipe);
  // Why a bind from |peer| for the registered |service_name| is to be
  // refused, or an empty text: never for a service that leaves no bind
  // unsent.
  std::string UnsentBindRefusal(const std::string& service_name,
                                const Peer& peer);
  void LogRefusedBind(const std::string& service_name,
                      const std::string& interface_name,
                      const std::string& reason);
  // Brings the record of unsent binds up to date with the services' queues.
  void UpdateUnsentBinds();
  // Closes the binds |connection| asked for that still wait unsent in the
  // services' queues: they go with it.
  void DropUnsentBindsOf(ConnectionId connection);
  // Drops the services that have taken no bind for kMaxServiceReadDelay
  // while binds waited for them, closing their pipes; checks again later
  // while binds wait.
  void DropServicesThatDoNotRead();
  void ScheduleReadCheck();
  void ServiceDisconnected(const std::string& service_name);
  void StandbyDisconnected(const std::string& service_name);
  void OnClientGone();
  size_t UnsentReplyBytesOf(ConnectionId connection) const;
  // The replies waiting unread on the connections whose peer |counted|
  // takes: their bytes together, and the connection holding the most.
  struct UnreadReplies {
    size_t bytes = 0;
    ConnectionId greediest = 0;
    size_t greediest_bytes = 0;
  };
  template <typename Predicate>
  UnreadReplies UnreadRepliesOf(Predicate counted) const;
  void OnPeerProcessGone(ConnectionId connection);
  // "user N" or "its connection" (a direct pipe), for log lines.
  static std::string Describe(const Peer& peer);
  // Closes every pipe of |connection| and drops what it left: waiting
  // binds, binds unsent to services, registrations.
  void EndConnection(ConnectionId connection);
  void LogClosedClient(size_t queued_bytes, const std::string& bound);

  ServiceManagerConnectorImpl service_manager_connector_{this};
  mojo::ReceiverSet<external_mojo::mojom::ExternalConnector> receivers_;
  ClientConnections connections_;
  std::map<ConnectionId, PeerProcessWatch> peer_processes_;
  std::map<std::string, Registration> registered_services_;
  // A registration refused as a duplicate while the registered service's
  // pipe still looked open, from the client pipe that registered it: it
  // takes over if that pipe turns out to be closed, so a service that
  // registers again right after losing its old pipe is not lost. One per
  // name, the latest. A duplicate from any other client pipe is refused.
  std::map<std::string, Registration> standby_services_;
  PendingBinds pending_requests_;
  UnsentBinds unsent_binds_;
  base::OneShotTimer read_check_;
  ServiceHistory services_info_;
  base::LogRateLimiter refused_connections_log_{kRefusalLogInterval};
  base::LogRateLimiter refused_pipes_log_{kRefusalLogInterval};
  base::LogRateLimiter refused_binds_log_{kRefusalLogInterval};
  base::LogRateLimiter refused_registrations_log_{kRefusalLogInterval};
  base::LogRateLimiter closed_clients_log_{kRefusalLogInterval};
  base::LogRateLimiter dropped_services_log_{kRefusalLogInterval};
  base::LogRateLimiter duplicate_services_log_{kRefusalLogInterval};
  base::LogRateLimiter bind_lines_log_{kRoutineLogInterval,
                                       kRoutineLogBurst};
  base::LogRateLimiter registration_lines_log_{kRoutineLogInterval,
                                               kRoutineLogBurst};
  base::LogRateLimiter disconnect_lines_log_{kRoutineLogInterval,
                                             kRoutineLogBurst};
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_CONNECTOR_IMPL_H_
