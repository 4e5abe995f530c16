// The broker hands each bind to its registered service at once. A service
// that does not read its pipe leaves them in the broker's send queue, once
// the socket is full, each holding a descriptor of the broker's process.
// This keeps, per service, who asked for the binds that may still wait
// there, so that each is charged to the peer that asked for it and goes
// with the connection that asked for it, and when the service last took
// any of them, so that only a service that has read nothing for a while is
// dropped.
//
// Each bind is one message with one pipe end and the queue is in order:
// when a service's remote holds N pipe ends unsent, they are its latest N
// binds.
#ifndef EXTERNAL_MOJO_BROKER_UNSENT_BINDS_H_
#define EXTERNAL_MOJO_BROKER_UNSENT_BINDS_H_

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "external_mojo/broker/pending_binds.h"

namespace ondrel {

class UnsentBinds {
 public:
  UnsentBinds();
  UnsentBinds(const UnsentBinds&) = delete;
  UnsentBinds& operator=(const UnsentBinds&) = delete;
  ~UnsentBinds();

  // A bind that |connection|, of |peer|, asked for was handed to
  // |service_name|.
  void Sent(const std::string& service_name,
            const Peer& peer,
            ConnectionId connection);
  // |service_name| holds |queued| binds unsent now: the older ones have
  // gone out, which counts as the service reading.
  void Update(const std::string& service_name, size_t queued);
  // The service's queue went with its pipe.
  void Forget(const std::string& service_name);
  // |connection| has gone: forgets the binds it asked for and returns,
  // for each service holding some, their places among the binds the
  // service holds unsent, 0 the newest (as of the last Update), for the
  // caller to drop from the service's queue.
  std::map<std::string, std::vector<size_t>> TakeConnection(
      ConnectionId connection);

  size_t CountForService(const std::string& service_name) const;
  size_t CountForPeer(const Peer& peer) const;
  // Those of unprivileged peers together (see Peer::privileged).
  size_t CountForUnprivileged() const;
  size_t size() const;

  // Services with binds unsent that have taken none for |timeout|, as of
  // the last Update.
  std::vector<std::string> Stalled(base::TimeDelta timeout) const;
  // When the first service with binds unsent reaches |timeout| without
  // taking any; nothing when none waits.
  std::optional<base::TimeTicks> NextStall(base::TimeDelta timeout) const;

 private:
  struct Requester {
    Peer peer;
    ConnectionId connection;
  };
  struct Service {
    // Who asked for each bind that may wait, oldest first.
    std::deque<Requester> requesters;
    // Since when the service has taken none (or since its queue began).
    base::TimeTicks idle_since;
  };

  template <typename Predicate>
  size_t CountIf(Predicate counted) const;

  std::map<std::string, Service> services_;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_UNSENT_BINDS_H_
