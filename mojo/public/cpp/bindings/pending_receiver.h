// The receiving end of an interface's pipe, not yet bound to a sequence.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_PENDING_RECEIVER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_PENDING_RECEIVER_H_

#include <utility>

#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

template <typename Interface>
class PendingRemote;

template <typename Interface>
class PendingReceiver {
 public:
  PendingReceiver() = default;
  PendingReceiver(std::nullptr_t) {}  // NOLINT: implicit like a pointer.
  explicit PendingReceiver(ScopedMessagePipeHandle pipe)
      : pipe_(std::move(pipe)) {}
  PendingReceiver(PendingReceiver&&) = default;
  PendingReceiver& operator=(PendingReceiver&&) = default;

  bool is_valid() const { return pipe_.is_valid(); }
  explicit operator bool() const { return is_valid(); }
  void reset() { pipe_.reset(); }
  ScopedMessagePipeHandle PassPipe() { return std::move(pipe_); }
  const ScopedMessagePipeHandle& pipe() const { return pipe_; }

  // Makes a new pipe: this side becomes its receiving end and the returned
  // remote its other end.
  PendingRemote<Interface> InitWithNewPipeAndPassRemote();

 private:
  ScopedMessagePipeHandle pipe_;
};

template <typename Interface>
PendingRemote<Interface>
PendingReceiver<Interface>::InitWithNewPipeAndPassRemote() {
  MessagePipe pipe;
  pipe_ = std::move(pipe.handle0);
  return PendingRemote<Interface>(std::move(pipe.handle1), 0);
}

}  // namespace mojo

#include "mojo/public/cpp/bindings/pending_remote.h"  // IWYU pragma: keep

#endif  // MOJO_PUBLIC_CPP_BINDINGS_PENDING_RECEIVER_H_
