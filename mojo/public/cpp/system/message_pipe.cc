/*
 * Creates, closes and joins pipe ends by handing the work to the core endpoint behind each handle,
 * and reports who made a pipe. The process id is looked up through the end's socket, while the
 * user id comes from the endpoint itself. A value that cannot be had is passed on as nullopt.
 */
#include "mojo/public/cpp/system/message_pipe.h"

#include <unistd.h>

#include "base/posix/peer_credentials.h"
#include "mojo/core/endpoint.h"

namespace mojo {

// Close comes first because the pointer is shared, and dropping it need not end the endpoint.
void ScopedMessagePipeHandle::reset() {
  if (endpoint_)
    endpoint_->Close();
  endpoint_.reset();
}

MessagePipe::MessagePipe() {
  CreateMessagePipe(nullptr, &handle0, &handle1);
}

MojoResult CreateMessagePipe(const void* options,
                             ScopedMessagePipeHandle* handle0,
                             ScopedMessagePipeHandle* handle1) {
  auto [a, b] = core::Endpoint::CreatePair();
  *handle0 = ScopedMessagePipeHandle(std::move(a));
  *handle1 = ScopedMessagePipeHandle(std::move(b));
  return MOJO_RESULT_OK;
}

MojoResult FuseMessagePipes(ScopedMessagePipeHandle handle0,
                            ScopedMessagePipeHandle handle1) {
  // Both handles are taken by value, so when one is invalid the other is closed on return.
  if (!handle0.is_valid() || !handle1.is_valid())
    return MOJO_RESULT_INVALID_ARGUMENT;
  core::Fuse(handle0.release(), handle1.release());
  return MOJO_RESULT_OK;
}

std::optional<pid_t> PipeMaker(const ScopedMessagePipeHandle& handle) {
  if (!handle.is_valid()) return std::nullopt;
  const int fd = handle.endpoint()->fd();
  if (fd < 0) return std::nullopt;
  return base::PeerPid(fd);
}

std::optional<uid_t> PipeMakerUser(const ScopedMessagePipeHandle& handle) {
  if (!handle.is_valid()) return std::nullopt;
  return handle.endpoint()->maker_user();
}

std::optional<MakerIds> PipeMakerIds(const ScopedMessagePipeHandle& handle) {
  const std::optional<uid_t> user = PipeMakerUser(handle);
  const std::optional<pid_t> process = PipeMaker(handle);
  if (!user || !process) return std::nullopt;
  return MakerIds{*user, *process};
}

MakerIds OwnMakerIds() { return {geteuid(), getpid()}; }

}  // namespace mojo
