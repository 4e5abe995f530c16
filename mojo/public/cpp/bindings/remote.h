// Remote<I>: calls methods of I on the other end of a pipe, from the
// sequence that bound it. Responses run their callbacks on that sequence,
// exactly once, or never if the pipe closes first. Calls on an unbound
// remote are dropped.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_REMOTE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_REMOTE_H_

#include <memory>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/functional/callback.h"
#include "mojo/public/cpp/bindings/lib/router.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"

namespace mojo {

template <typename Interface>
class Remote {
 public:
  Remote() = default;
  explicit Remote(PendingRemote<Interface> pending) { Bind(std::move(pending)); }
  Remote(Remote&&) = default;
  Remote& operator=(Remote&&) = default;
  ~Remote() = default;

  // Binds on the current sequence. An invalid pending remote leaves this
  // unbound.
  void Bind(PendingRemote<Interface> pending) {
    reset();
    if (!pending.is_valid())
      return;
    router_ = std::make_unique<internal::Router>(
        pending.PassPipe(), internal::InfoOf<Interface>(), nullptr);
    proxy_ = std::make_unique<typename Interface::Proxy_>(router_.get());
  }

  PendingReceiver<Interface> BindNewPipeAndPassReceiver() {
    PendingRemote<Interface> remote;
    PendingReceiver<Interface> receiver =
        remote.InitWithNewPipeAndPassReceiver();
    Bind(std::move(remote));
    return receiver;
  }

  bool is_bound() const { return router_ != nullptr; }
  explicit operator bool() const { return is_bound(); }
  bool is_connected() const { return router_ && router_->is_connected(); }
  // Like !is_connected(), but also true when the peer has gone and the
  // disconnect handler has not run yet.
  bool IsPeerClosed() const { return !router_ || router_->IsPeerClosed(); }

  // Closes the pipe; pending response callbacks are dropped.
  void reset() {
    proxy_.reset();
    router_.reset();
  }

  // Like reset, but the calls the pipe's socket has not taken yet are
  // dropped instead of written, closing the pipe ends they carry: the pipe
  // closes at once (for a peer that does not read).
  void ResetDiscardingUnsent() {
    if (router_)
      router_->DiscardUnsent();
    reset();
  }

  // Drops some of the calls carrying pipe ends that the pipe's socket has
  // not taken yet, closing those ends: |from_newest| names them by their
  // place among such calls, 0 the newest (see QueuedOutgoingHandles).
  // Returns how many went; the others are still written in order.
  size_t DiscardUnsentWithHandles(const std::vector<size_t>& from_newest) {
    return router_ ? router_->DiscardUnsentWithHandles(from_newest) : 0;
  }

  // The pipe ends (each a descriptor of this process) inside calls that
  // the pipe's socket has not taken yet: grows while the peer does not
  // read.
  size_t QueuedOutgoingHandles() const {
    return router_ ? router_->QueuedOutgoingHandles() : 0;
  }

  // Returns the pipe, unbound, with anything it had queued.
  PendingRemote<Interface> Unbind() {
    CHECK(is_bound());
    PendingRemote<Interface> pending(router_->Unbind(), 0);
    reset();
    return pending;
  }

  // One-way calls made during a task are written to the pipe together once
  // the task is over, instead of one write each; a call that expects a
  // response writes what is queued at once. For a remote that sends
  // bursts of one-way calls; the order of calls is kept either way. Not
  // for a task that blocks until the peer has acted on such a call: the
  // call is written only after the task.
  void set_batch_writes(bool batch) {
    CHECK(is_bound());
    router_->set_batch_writes(batch);
  }

  // Runs once when the pipe closes (peer gone, or a bad message). It may
  // reset or rebind this remote.
  void set_disconnect_handler(base::OnceClosure handler) {
    CHECK(is_bound());
    router_->set_disconnect_handler(std::move(handler));
  }

  // Calls on an unbound remote do nothing (their response callbacks never
  // run).
  Interface* get() const {
    if (!is_bound())
      return UnboundProxy();
    return proxy_.get();
  }
  Interface* operator->() const { return get(); }
  Interface& operator*() const { return *get(); }

 private:
  static Interface* UnboundProxy() {
    // Stateless: one per interface serves every thread.
    static Interface* const proxy =
        new typename Interface::Proxy_(internal::DroppingMessageSender());
    return proxy;
  }

  std::unique_ptr<internal::Router> router_;
  std::unique_ptr<typename Interface::Proxy_> proxy_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_REMOTE_H_
