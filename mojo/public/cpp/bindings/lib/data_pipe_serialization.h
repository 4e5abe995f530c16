// Data-pipe ends in messages: like message-pipe ends, a 4-byte index into
// the message's handle list; the pipe underneath travels.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_DATA_PIPE_SERIALIZATION_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_DATA_PIPE_SERIALIZATION_H_

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "mojo/public/cpp/system/data_pipe.h"

namespace mojo::internal {

template <typename H>
struct DataPipeHandleCodec {
  static constexpr uint32_t kBits = 32;
  static void Write(H& handle, SerializationContext* ctx, size_t slot) {
    ctx->Put<uint32_t>(slot, ctx->AddHandle(handle.PassMessagePipe()));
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
