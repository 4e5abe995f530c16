// A receiver that owns its implementation and destroys it when the pipe
// closes.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_SELF_OWNED_RECEIVER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_SELF_OWNED_RECEIVER_H_

#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/memory/weak_ptr.h"
#include "mojo/public/cpp/bindings/receiver.h"

namespace mojo {

// Ties an implementation's life to its pipe: the object lives on the heap with no outside owner
// and deletes itself in Close, which runs on disconnect or when called directly.
// MakeSelfOwnedReceiver creates it and returns a weak pointer that turns null once the object is
// gone, so test it before each use.
template <typename Interface>
class SelfOwnedReceiver {
 public:
  SelfOwnedReceiver(std::unique_ptr<Interface> impl,
                    PendingReceiver<Interface> pending)
      : impl_(std::move(impl)), receiver_(impl_.get()) {
    receiver_.Bind(std::move(pending));
    if (receiver_.is_bound()) {
      receiver_.set_disconnect_handler(base::BindOnce(
          &SelfOwnedReceiver::Close, weak_factory_.GetWeakPtr()));
    }
  }

  Interface* impl() const { return impl_.get(); }
  base::WeakPtr<SelfOwnedReceiver> GetWeakPtr() {
    return weak_factory_.GetWeakPtr();
  }

  // Destroys the implementation and closes the pipe.
  void Close() { delete this; }

 private:
  // Private, so outside code can end the object only through Close and cannot put it on the stack.
  ~SelfOwnedReceiver() = default;

  // Declared before receiver_, which is built from its raw pointer. Members are destroyed in
  // reverse, so the receiver goes while the implementation still exists.
  std::unique_ptr<Interface> impl_;
  Receiver<Interface> receiver_;
  base::WeakPtrFactory<SelfOwnedReceiver> weak_factory_{this};
};

template <typename Interface>
using SelfOwnedReceiverRef = base::WeakPtr<SelfOwnedReceiver<Interface>>;

template <typename Impl, typename Interface>
SelfOwnedReceiverRef<Interface> MakeSelfOwnedReceiver(
    std::unique_ptr<Impl> impl,
    PendingReceiver<Interface> pending) {
  if (!pending.is_valid())
    return {};  // Nothing could ever reach |impl|.
  auto* owner = new SelfOwnedReceiver<Interface>(std::move(impl),
                                                 std::move(pending));
  return owner->GetWeakPtr();
}

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_SELF_OWNED_RECEIVER_H_
