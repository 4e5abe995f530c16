#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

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
  if (!handle0.is_valid() || !handle1.is_valid())
    return MOJO_RESULT_INVALID_ARGUMENT;
  core::Fuse(handle0.release(), handle1.release());
  return MOJO_RESULT_OK;
}

}  // namespace mojo
