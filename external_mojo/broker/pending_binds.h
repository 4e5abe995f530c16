// The broker's binds that wait for a service to register. Each holds a
// pipe (a descriptor of the broker's process), so what clients can make the
// broker keep is bounded: per service name and in all, one peer (a
// user's connections together) takes at most a share of each and
// unprivileged peers together take at most their part of each. A waiting
// bind goes when its requester closes the far end of its pipe, when the
// client pipe it came on closes (unless the broker itself ended that pipe)
// and when its connection goes.
// Lives on the broker's sequence, which needs an I/O pump.
#ifndef EXTERNAL_MOJO_BROKER_PENDING_BINDS_H_
#define EXTERNAL_MOJO_BROKER_PENDING_BINDS_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "external_mojo/broker/peer.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/public/cpp/system/peer_closed_watcher.h"

namespace ondrel {

// A client pipe of the broker, of either connector kind.
struct BindClient {
  enum class Kind { kExternalConnector, kServiceManager };
  Kind kind;
  mojo::ReceiverId id;
  auto operator<=>(const BindClient&) const = default;
};

class PendingBinds {
 public:
  struct Limits {
    size_t per_service;
    size_t total;
    // One peer's share of each.
    size_t per_peer_and_service;
    size_t per_peer;
    // What unprivileged peers (see Peer::privileged) take of each
    // together.
    size_t unprivileged_per_service;
    size_t unprivileged;
  };
  enum class Refusal {
    kNone,
    kServiceFull,
    kAllFull,
    kUnprivilegedServiceFull,
    kUnprivilegedFull,
    kPeerServiceFull,
    kPeerFull,
  };
  struct Bind {
    std::string interface_name;
    mojo::ScopedMessagePipeHandle pipe;
    ConnectionId connection = 0;  // Who asked for it.
    Peer peer;
  };

  explicit PendingBinds(const Limits& limits);
  PendingBinds(const PendingBinds&) = delete;
  PendingBinds& operator=(const PendingBinds&) = delete;
  ~PendingBinds();

  // Keeps the bind until its service registers. Over a limit the bind is
  // refused (and its pipe closed): the reason is returned.
  Refusal Add(const BindClient& from, ConnectionId connection, Peer peer,
              const std::string& service_name,
              const std::string& interface_name,
              mojo::ScopedMessagePipeHandle pipe);
  // The binds waiting for |service_name|, in arrival order, handed over.
  std::vector<Bind> Take(const std::string& service_name);
  // A client pipe closed: the binds it asked for go.
  void DropClient(const BindClient& client);
  // A connection went: the binds asked for through it go.
  void DropConnection(ConnectionId connection);

  size_t size() const;
  size_t CountForService(const std::string& service_name) const;
  size_t CountForClient(const BindClient& client) const;
  size_t CountForConnection(ConnectionId connection) const;
  size_t CountForPeer(const Peer& peer) const;

 private:
  struct Waiting {
    uint64_t id;
    BindClient from;
    ConnectionId connection;
    Peer peer;
    std::string interface_name;
    mojo::ScopedMessagePipeHandle pipe;
    // Watches the requester's end; stopped before the pipe moves on.
    std::unique_ptr<mojo::PeerClosedWatcher> watcher;
  };
  using WaitingList = std::list<Waiting>;

  template <typename Predicate>
  void DropIf(Predicate drop);
  template <typename Predicate>
  size_t CountIf(Predicate count) const;
  // Forgets one waiting bind, if it is still there (its requester went).
  void Drop(const std::string& service_name, uint64_t id);

  const Limits limits_;
  // The counts are walked when needed: the total limit keeps them small.
  std::map<std::string, WaitingList> by_service_;
  uint64_t next_id_ = 1;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_PENDING_BINDS_H_
