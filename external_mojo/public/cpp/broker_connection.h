// The socket connection to the broker shared by a connector and its
// clones: one root pipe over which every connector's own pipe is cloned,
// and one retry sequence (every 500 ms) while the broker is absent.
#ifndef EXTERNAL_MOJO_PUBLIC_CPP_BROKER_CONNECTION_H_
#define EXTERNAL_MOJO_PUBLIC_CPP_BROKER_CONNECTION_H_

#include <cstdint>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "external_mojo/public/mojom/external_service.mojom.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class BrokerConnection : public base::RefCountedThreadSafe<BrokerConnection> {
 public:
  static constexpr base::TimeDelta kRetryDelay = base::TimeDelta::FromMilliseconds(500);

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
  void AttemptBrokerConnection();
  void BindClone(
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver);

  const std::string broker_path_;
  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  mojo::Remote<external_mojo::mojom::ExternalConnector> connector_;
  mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>
      pending_receiver_;
  base::Lock lock_;
  uint64_t connection_generation_ = 1;  // Guarded by |lock_|.
  int last_connect_error_ = 0;  // Logged once per distinct value.
  base::WeakPtrFactory<BrokerConnection> weak_factory_{this};
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_PUBLIC_CPP_BROKER_CONNECTION_H_
