/*
 * Connects to the broker's socket and joins the connection to one root pipe, over which
 * connectors' pipes are cloned. InitializeConnector makes that pipe before a broker is reached, so
 * calls on it queue until AttemptBrokerConnection fuses its other end to the broker's; a failed
 * attempt schedules the next. The pipe and the attempts stay on the sequence that made the object.
 * ConnectClone may run elsewhere, so it touches only the generation, under the lock, and posts the
 * rest.
 */
#include "external_mojo/public/cpp/broker_connection.h"

#include <cstring>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/posix/peer_credentials.h"
#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace ondrel {

BrokerConnection::BrokerConnection(std::string broker_path)
    : broker_path_(std::move(broker_path)),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()) {
  InitializeConnector();
}

BrokerConnection::~BrokerConnection() = default;

uint64_t BrokerConnection::ConnectClone(
    uint64_t generation,
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver) {
  uint64_t current;
  {
    base::AutoLock hold(lock_);
    // One loss makes one reconnect. The generation starts at 1, so a new connector passing 0 only
    // clones. After a loss the first caller passing 1 reconnects and gets 2; the next one still
    // passing 1 no longer matches and just clones over the new root.
    if (generation == connection_generation_) {
      // The caller lost the current root: reconnect before cloning.
      task_runner_->PostTask(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("ConnectClone"),
          base::BindOnce(&BrokerConnection::InitializeConnector,
                         base::WrapRefCounted(this)));
      ++connection_generation_;
    }
    current = connection_generation_;
  }
  task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("ConnectClone"),
      base::BindOnce(&BrokerConnection::BindClone, base::WrapRefCounted(this),
                     std::move(receiver)));
  return current;
}

void BrokerConnection::InitializeConnector() {
  // A Remote must be unbound before it is bound anew; the reset also drops a reply still awaited
  // on the old root.
  connector_.reset();
  pending_receiver_ = connector_.BindNewPipeAndPassReceiver();
  ScheduleAttempt();
}

void BrokerConnection::ScheduleAttempt() {
  // At once the first time and after a connection that worked; later
  // attempts back off. A waiting attempt is replaced.
  backoff_.Reconnect(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("AttemptBrokerConnection"),
      base::BindOnce(&BrokerConnection::AttemptBrokerConnection,
                     base::Unretained(this)));  // |backoff_| is ours.
}

void BrokerConnection::AttemptBrokerConnection() {
  backoff_.OnConnecting();
  int error = 0;
  mojo::PlatformChannelEndpoint endpoint =
      mojo::NamedPlatformChannel::ConnectToServer(broker_path_, &error);
  if (!endpoint.is_valid()) {
    if (error != last_connect_error_) {
      last_connect_error_ = error;
      LOG(WARNING) << "Cannot connect to the broker at " << broker_path_ << ": "
                   << strerror(error) << "; retrying";
    }
  } else if (BrokerRunsAsTrustedUser(endpoint)) {
    mojo::IncomingInvitation invitation =
        mojo::IncomingInvitation::Accept(std::move(endpoint));
    mojo::ScopedMessagePipeHandle pipe =
        invitation.ExtractMessagePipe(uint64_t{0});
    if (pipe.is_valid()) {
      // Makes a later failure log again, even one with the same error as before.
      last_connect_error_ = 0;
      // pending_receiver_ is given up only here, so a failed attempt leaves it, and the calls
      // queued on it, for the next.
      mojo::FuseMessagePipes(pending_receiver_.PassPipe(), std::move(pipe));
      // An answer shows that this connection carries traffic. The reply
      // is dropped with the root if the connection dies first.
      connector_->ListServices(base::BindOnce(
          &BrokerConnection::OnBrokerAnswered, base::Unretained(this)));
      return;
    }
    LOG(ERROR) << "Invalid message pipe";
  }
  ScheduleAttempt();
}

bool BrokerConnection::BrokerRunsAsTrustedUser(
    const mojo::PlatformChannelEndpoint& endpoint) {
  const std::optional<uid_t> uid =
      base::PeerUid(endpoint.platform_handle().GetFD());
  if (!uid) {
    PLOG(ERROR) << "Cannot tell who runs the broker at " << broker_path_;
    return false;
  }
  if (base::IsRootOrSelf(*uid)) {
    // Forgets the last refused user, so that the same one is logged again if it turns up after an
    // accepted broker.
    last_refused_uid_ = -1;
    return true;
  }
  if (last_refused_uid_ != *uid) {
    last_refused_uid_ = *uid;
    LOG(ERROR) << "The broker at " << broker_path_ << " runs as user " << *uid
               << ", neither root nor this process's user; not using it";
  }
  return false;
}

void BrokerConnection::OnBrokerAnswered(
    std::vector<external_mojo::mojom::ServiceInfoPtr> services) {
  // Only the arrival of the answer matters; the list is not used.
  backoff_.OnSuccess();
}

void BrokerConnection::BindClone(
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver) {
  connector_->Clone(std::move(receiver));
}

}  // namespace ondrel
