// The socket connection to the broker shared by a connector and its
// clones: one root pipe over which every connector's own pipe is cloned,
// and one sequence of attempts while the broker is absent or keeps
// dropping the connection: the first at once, then 100 ms apart doubling
// up to 5 s, and at once again after a connection that carried traffic
// (the broker answered over it) or lasted 5 s (base::ReconnectBackoff).
// A broker is used only when it runs as root or as this process's user.
#ifndef EXTERNAL_MOJO_PUBLIC_CPP_BROKER_CONNECTION_H_
#define EXTERNAL_MOJO_PUBLIC_CPP_BROKER_CONNECTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/reconnect_backoff.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/platform/platform_handle.h"

namespace ondrel {

class BrokerConnection : public base::RefCountedThreadSafe<BrokerConnection> {
 public:
  // Makes the first connection attempt at once, on the current sequence.
  explicit BrokerConnection(std::string broker_path);
  BrokerConnection(const BrokerConnection&) = delete;
  BrokerConnection& operator=(const BrokerConnection&) = delete;

  // Clones a pipe for a connector that last connected under |generation|
  // (0 for a new connector). A caller that lost the current root makes
  // this reconnect first. Returns the generation the receiver travels
  // under. Callable from any sequence.
  uint64_t ConnectClone(
      uint64_t generation,
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver);

 private:
  friend class base::RefCountedThreadSafe<BrokerConnection>;
  ~BrokerConnection();

  void InitializeConnector();
  void ScheduleAttempt();
  void AttemptBrokerConnection();
  // Whether the broker at the other end of |endpoint| may be trusted with
  // registrations and binds; logs once per refused user when not.
  bool BrokerRunsAsTrustedUser(const mojo::PlatformChannelEndpoint& endpoint);
  // The broker answered over the current connection.
  void OnBrokerAnswered(
      std::vector<external_mojo::mojom::ServiceInfoPtr> services);
  void BindClone(
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver);

  const std::string broker_path_;
  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  mojo::Remote<external_mojo::mojom::ExternalConnector> connector_;
  mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>
      pending_receiver_;
  base::Lock lock_;
  uint64_t connection_generation_ = 1;  // Guarded by |lock_|.
  int last_connect_error_ = 0;          // Logged once per distinct value.
  int64_t last_refused_uid_ = -1;       // Logged once per distinct value.
  base::ReconnectBackoff backoff_;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_PUBLIC_CPP_BROKER_CONNECTION_H_
