#include "mojo/public/cpp/system/peer_closed_watcher.h"

#include <utility>

#include "base/location.h"
#include "base/task/current_thread.h"
#include "mojo/core/endpoint.h"

namespace mojo {

PeerClosedWatcher::PeerClosedWatcher() = default;

PeerClosedWatcher::~PeerClosedWatcher() = default;

bool PeerClosedWatcher::Watch(const ScopedMessagePipeHandle& pipe,
                              base::OnceClosure on_peer_closed) {
  Cancel();
  // The socket stays the end's own while nobody binds or sends the end.
  const int fd = pipe.is_valid() ? pipe.endpoint()->fd() : -1;
  if (fd < 0) return false;
  controller_ =
      std::make_unique<base::MessagePumpForIO::FdWatchController>(FROM_HERE);
  if (!base::CurrentIOThread::Get()->WatchFileDescriptor(
          fd, /*persistent=*/true, base::MessagePumpForIO::WATCH_PEER_CLOSED,
          controller_.get(), this)) {
    controller_.reset();
    return false;
  }
  on_peer_closed_ = std::move(on_peer_closed);
  return true;
}

void PeerClosedWatcher::Cancel() {
  controller_.reset();
  on_peer_closed_.Reset();
}

void PeerClosedWatcher::OnFilePeerClosed(int fd) {
  controller_.reset();  // Level-triggered: once is enough.
  // Out of the member first: the callback may destroy this watcher.
  base::OnceClosure on_peer_closed = std::move(on_peer_closed_);
  std::move(on_peer_closed).Run();
}

}  // namespace mojo
