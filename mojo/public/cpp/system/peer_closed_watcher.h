// PeerClosedWatcher: tells once, on its sequence, that the peer of a
// message pipe end has closed, without reading the end. What the peer sent
// stays queued for whoever binds the end later, and the end can still be
// sent on whole: for an end held on someone else's behalf, such as a bind
// request that waits for its service.
//
//   watcher_.Watch(pipe, base::BindOnce(&Queue::Drop, weak_this, id));
//
// Needs a thread with an I/O pump. The end must stay where it is while it
// is watched: Cancel (or destroy the watcher) before the end is bound, sent
// or closed.
#ifndef MOJO_PUBLIC_CPP_SYSTEM_PEER_CLOSED_WATCHER_H_
#define MOJO_PUBLIC_CPP_SYSTEM_PEER_CLOSED_WATCHER_H_

#include <memory>

#include "base/functional/callback.h"
#include "base/message_loop/message_pump_libevent.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

class PeerClosedWatcher : public base::MessagePumpForIO::FdWatcher {
 public:
  PeerClosedWatcher();
  PeerClosedWatcher(const PeerClosedWatcher&) = delete;
  PeerClosedWatcher& operator=(const PeerClosedWatcher&) = delete;
  ~PeerClosedWatcher() override;

  // Starts watching |pipe| (an earlier watch is dropped). |on_peer_closed|
  // may destroy this watcher. False, and nothing is watched, for an end
  // without a socket of its own yet (one still waiting for its invitation).
  bool Watch(const ScopedMessagePipeHandle& pipe,
             base::OnceClosure on_peer_closed);
  void Cancel();
  bool IsWatching() const { return controller_ != nullptr; }

 private:
  // base::MessagePumpForIO::FdWatcher:
  void OnFileCanReadWithoutBlocking(int fd) override {}
  void OnFileCanWriteWithoutBlocking(int fd) override {}
  void OnFilePeerClosed(int fd) override;

  std::unique_ptr<base::MessagePumpForIO::FdWatchController> controller_;
  base::OnceClosure on_peer_closed_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_PEER_CLOSED_WATCHER_H_
