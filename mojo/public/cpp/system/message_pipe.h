// Message pipes: two connected ends that carry messages and other pipe ends
// in both directions, within a process or between processes.
#ifndef MOJO_PUBLIC_CPP_SYSTEM_MESSAGE_PIPE_H_
#define MOJO_PUBLIC_CPP_SYSTEM_MESSAGE_PIPE_H_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <utility>

namespace mojo::core {
// The transport behind a pipe end stays inside the runtime; the public API
// only holds it.
class Endpoint;
using EndpointPtr = std::shared_ptr<Endpoint>;
struct RawMessage;
}  // namespace mojo::core

namespace mojo {

using MojoResult = int;
inline constexpr MojoResult MOJO_RESULT_OK = 0;
inline constexpr MojoResult MOJO_RESULT_INVALID_ARGUMENT = 3;

// An owned pipe end. Movable to any thread, and into messages. Closing it
// (reset or destruction) lets queued outgoing messages drain first.
class ScopedMessagePipeHandle {
 public:
  ScopedMessagePipeHandle() = default;
  explicit ScopedMessagePipeHandle(core::EndpointPtr endpoint)
      : endpoint_(std::move(endpoint)) {}
  ScopedMessagePipeHandle(ScopedMessagePipeHandle&& other) noexcept
      : endpoint_(std::move(other.endpoint_)) {}
  ScopedMessagePipeHandle& operator=(ScopedMessagePipeHandle&& other) noexcept {
    if (this != &other) {
      reset();
      endpoint_ = std::move(other.endpoint_);
    }
    return *this;
  }
  ~ScopedMessagePipeHandle() { reset(); }

  bool is_valid() const { return endpoint_ != nullptr; }
  explicit operator bool() const { return is_valid(); }
  void reset();
  // Gives up ownership without closing.
  core::EndpointPtr release() { return std::move(endpoint_); }
  const core::EndpointPtr& endpoint() const { return endpoint_; }

 private:
  core::EndpointPtr endpoint_;
};

struct MessagePipe {
  MessagePipe();
  ScopedMessagePipeHandle handle0;
  ScopedMessagePipeHandle handle1;
};

MojoResult CreateMessagePipe(const void* options,
                             ScopedMessagePipeHandle* handle0,
                             ScopedMessagePipeHandle* handle1);

// Joins two pipes: what the peer of |handle0| sends reaches the peer of
// |handle1| and back, in order, handles included.
MojoResult FuseMessagePipes(ScopedMessagePipeHandle handle0,
                            ScopedMessagePipeHandle handle1);

// The process that made the pipe |handle| is an end of, as the kernel
// recorded it when the pipe's socket pair was made. Both ends keep it
// wherever they travel (a broker only passes ends on), so a process can
// tell a pipe it made itself from one that another process made and sent
// it. An end sent on while it held queued messages is replaced by a relay
// (see Endpoint::ReleaseForTransfer), made by, and naming, the process
// that sent it; an end from a connection (an invitation) names the process
// on the other side. Nothing for an invalid end or one without a socket.
std::optional<pid_t> PipeMaker(const ScopedMessagePipeHandle& handle);

// The user the maker of the pipe ran as when it made it, from the same
// kernel record as PipeMaker: a process id is freed when the process ends,
// its user is what a pipe can be charged to (as the descriptors an end
// holds for an unfinished message are, Endpoint::maker_user).
std::optional<uid_t> PipeMakerUser(const ScopedMessagePipeHandle& handle);

// Both of the above, read together: who a service charges what a pipe's
// calls make it keep to (a process of a user, base::PeerQuota).
struct MakerIds {
  uid_t user;
  pid_t process;
  bool operator==(const MakerIds&) const = default;
};
std::optional<MakerIds> PipeMakerIds(const ScopedMessagePipeHandle& handle);

// This process's, as the kernel records them for a pipe it makes.
MakerIds OwnMakerIds();

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_MESSAGE_PIPE_H_
