// Data-pipe ends in messages: like message-pipe ends, a 4-byte index into
// the message's handle list; the pipe underneath travels.
//
// An end in a two-phase operation cannot travel, and a call gives its
// caller no way to get it back: it would be closed with the call, and the
// buffer its caller still holds freed under it. Sending one in a call is
// therefore a fatal error of the caller (end the operation first).
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_DATA_PIPE_SERIALIZATION_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_DATA_PIPE_SERIALIZATION_H_

#include "base/check.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "mojo/public/cpp/system/data_pipe.h"

namespace mojo::internal {

template <typename H>
struct DataPipeHandleCodec {
  static constexpr uint32_t kBits = 32;
  static void Write(H& handle, SerializationContext* ctx, size_t slot) {
    MojoResult result = MOJO_RESULT_OK;
    ScopedMessagePipeHandle pipe = handle.PassMessagePipe(&result);
    CHECK(result != MOJO_RESULT_BUSY)
        << "A data pipe end in a two-phase operation was sent in a call: "
           "end the operation first";
    ctx->Put<uint32_t>(slot, ctx->AddHandle(std::move(pipe)));
  }
  static bool Read(DeserializationContext* ctx, size_t slot, H* out) {
    *out = H::FromMessagePipe(ctx->TakeHandle(slot));
    return true;
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    return Codec<ScopedMessagePipeHandle>::Validate(ctx, slot, params);
  }
};

template <>
struct Codec<ScopedDataPipeProducerHandle>
    : DataPipeHandleCodec<ScopedDataPipeProducerHandle> {};
template <>
struct Codec<ScopedDataPipeConsumerHandle>
    : DataPipeHandleCodec<ScopedDataPipeConsumerHandle> {};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_DATA_PIPE_SERIALIZATION_H_
