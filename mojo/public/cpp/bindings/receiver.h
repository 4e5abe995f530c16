// Receiver<I>: dispatches the calls arriving on a pipe to an implementation
// of I, on the sequence that bound it.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_H_

#include <memory>
#include <utility>

#include "base/check.h"
#include "base/functional/callback.h"
#include "mojo/public/cpp/bindings/lib/router.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/unsent_limits.h"

namespace mojo {

template <typename Interface>
class Receiver {
 public:
  explicit Receiver(Interface* impl) : impl_(impl) {}
  Receiver(Interface* impl, PendingReceiver<Interface> pending)
      : impl_(impl) {
    Bind(std::move(pending));
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() = default;

  // Binds on the current sequence. An invalid pending receiver leaves this
  // unbound.
  void Bind(PendingReceiver<Interface> pending) {
    reset();
    if (!pending.is_valid())
      return;
    Interface* impl = impl_;
    router_ = std::make_unique<internal::Router>(
        pending.PassPipe(), internal::InfoOf<Interface>(),
        [impl, observer = dispatch_observer_](
            Message* message, std::unique_ptr<internal::Responder> responder) {
          if (!observer)
            return Interface::Dispatch_(impl, message, std::move(responder));
          // A copy: the call may destroy this receiver and the lambda.
          base::RepeatingCallback<void(bool)> told = observer;
          told.Run(true);
          bool ok = Interface::Dispatch_(impl, message, std::move(responder));
          told.Run(false);
          return ok;
        });
    router_->set_unsent_limits(unsent_limits_);
  }

  PendingRemote<Interface> BindNewPipeAndPassRemote() {
    PendingReceiver<Interface> receiver;
    PendingRemote<Interface> remote = receiver.InitWithNewPipeAndPassRemote();
    Bind(std::move(receiver));
    return remote;
  }

  bool is_bound() const { return router_ != nullptr; }
  explicit operator bool() const { return is_bound(); }

  void reset() { router_.reset(); }
  // Like reset, but what was sent on the pipe and waits for its socket is
  // dropped instead of written: the pipe closes at once.
  void ResetDiscardingUnsent() {
    if (router_)
      router_->DiscardUnsent();
    reset();
  }

  PendingReceiver<Interface> Unbind() {
    CHECK(is_bound());
    PendingReceiver<Interface> pending(router_->Unbind());
    reset();
    return pending;
  }

  // Runs once when the pipe closes; it may reset or rebind this receiver.
  void set_disconnect_handler(base::OnceClosure handler) {
    CHECK(is_bound());
    router_->set_disconnect_handler(std::move(handler));
  }

  Interface* impl() const { return impl_; }

  // Runs with true before and false after each call dispatched to the
  // implementation (a ReceiverSet names the receiver it serves this way).
  // Takes effect at the next Bind.
  void set_dispatch_observer(base::RepeatingCallback<void(bool)> observer) {
    dispatch_observer_ = std::move(observer);
  }

  // Bytes of replies (and other messages) sent on the pipe that its socket
  // has not taken yet: grows while the peer does not read.
  size_t QueuedOutgoingBytes() const {
    return router_ ? router_->QueuedOutgoingBytes() : 0;
  }

  // What may wait unsent before the pipe is closed (see unsent_limits.h);
  // kDefaultUnsentLimits unless set. Takes effect at once.
  void set_unsent_limits(UnsentLimits limits) {
    unsent_limits_ = limits;
    if (router_)
      router_->set_unsent_limits(limits);
  }
  UnsentLimits unsent_limits() const { return unsent_limits_; }

 private:
  Interface* impl_;
  UnsentLimits unsent_limits_ = kDefaultUnsentLimits;
  base::RepeatingCallback<void(bool)> dispatch_observer_;
  std::unique_ptr<internal::Router> router_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_H_
