// The sending end of an interface's pipe, not yet bound to a sequence.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_PENDING_REMOTE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_PENDING_REMOTE_H_

#include <cstdint>
#include <utility>

#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

template <typename Interface>
class PendingRemote {
 public:
  PendingRemote() = default;
  PendingRemote(std::nullptr_t) {}  // NOLINT: implicit like a pointer.
  PendingRemote(ScopedMessagePipeHandle pipe, uint32_t version)
      : pipe_(std::move(pipe)), version_(version) {}
  PendingRemote(PendingRemote&&) = default;
  PendingRemote& operator=(PendingRemote&&) = default;

  bool is_valid() const { return pipe_.is_valid(); }
  explicit operator bool() const { return is_valid(); }
  void reset() { pipe_.reset(); }
  uint32_t version() const { return version_; }
  ScopedMessagePipeHandle PassPipe() { return std::move(pipe_); }
  const ScopedMessagePipeHandle& pipe() const { return pipe_; }

  // Makes a new pipe: this side becomes its remote end and the returned
  // receiver its other end.
  PendingReceiver<Interface> InitWithNewPipeAndPassReceiver() {
    MessagePipe pipe;
    pipe_ = std::move(pipe.handle0);
    version_ = 0;
    return PendingReceiver<Interface>(std::move(pipe.handle1));
  }

 private:
  ScopedMessagePipeHandle pipe_;
  uint32_t version_ = 0;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_PENDING_REMOTE_H_
