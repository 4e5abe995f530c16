#include "external_mojo/broker/read_watcher.h"

#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/posix/peer_credentials.h"
#include "base/task/current_thread.h"
#include "base/task/sequenced_task_runner.h"
#include "external_mojo/broker/connector_impl.h"
#include "mojo/public/cpp/system/invitation.h"

namespace ondrel {

ExternalMojoBroker::ReadWatcher::ReadWatcher(ConnectorImpl* connector,
                                             mojo::PlatformHandle listener)
    : connector_(connector),
      listener_(std::move(listener)),
      controller_(FROM_HERE_WITH_EXPLICIT_FUNCTION("ReadWatcher")) {
  if (listener_.is_valid())
    StartWatching();
}

ExternalMojoBroker::ReadWatcher::~ReadWatcher() {
  controller_.StopWatchingFileDescriptor();
}

void ExternalMojoBroker::ReadWatcher::StartWatching() {
  base::CurrentIOThread::Get()->WatchFileDescriptor(
      listener_.GetFD(), /*persistent=*/true,
      base::MessagePumpLibevent::WATCH_READ, &controller_, this);
}

void ExternalMojoBroker::ReadWatcher::OnFileCanReadWithoutBlocking(int fd) {
  int accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
        errno == ENOMEM) {
      // The connection stays queued and the watch would fire at once
      // again: pause instead of spinning.
      PLOG(ERROR) << "accept; pausing new connections";
      controller_.StopWatchingFileDescriptor();
      base::SequencedTaskRunner::GetCurrentDefault()->PostDelayedTask(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("ReadWatcher"),
          base::BindOnce(&ReadWatcher::StartWatching,
                         weak_factory_.GetWeakPtr()),
          kAcceptBackoff);
    }
    return;
  }
  mojo::PlatformHandle connection(accepted);
  const std::optional<uid_t> uid = base::PeerUid(accepted);
  if (!uid) {
    PLOG(ERROR) << "Cannot tell who connected to the broker";
    return;  // Closed: the client's next attempt backs off.
  }
  if (!connector_->MayAccept(*uid))
    return;  // Closed at once, as a broker that is not there.
  // Taken before the invitation goes: the connection lives no longer
  // than the process that made it.
  base::ScopedFD process = base::PeerProcess(accepted);
  if (!process.is_valid() && errno != ENOSYS) {
    size_t held_back;
    if (errno != ESRCH && unknown_process_log_.ShouldLog(&held_back)) {
      PLOG(ERROR) << "Cannot tell which process connected to the broker"
                  << base::LogRateLimiter::HeldBack(held_back);
    }
    return;  // Gone already (ESRCH) or not to be watched: closed.
  }
  if (!process.is_valid() && !warned_no_pidfd_) {
    warned_no_pidfd_ = true;
    LOG(WARNING) << "This kernel has no pidfds: a client's connection ends "
                    "only when its pipe 0 closes";
  }
  mojo::OutgoingInvitation invitation;
  mojo::ScopedMessagePipeHandle pipe = invitation.AttachMessagePipe(uint64_t{0});
  mojo::OutgoingInvitation::Send(std::move(invitation), /*process_handle=*/-1,
                                 mojo::PlatformChannelEndpoint(
                                     std::move(connection)));
  connector_->AddAcceptedConnection(
      *uid, std::move(process),
      mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>(
          std::move(pipe)));
}

}  // namespace ondrel
