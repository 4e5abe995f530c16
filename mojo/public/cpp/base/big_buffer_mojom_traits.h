// mojo_base::BigBuffer on the wire: the BigBuffer union (16 bytes inline:
// size, tag 0, pointer to an array<uint8>), written from and read into the
// buffer's own bytes without an intermediate copy.
#ifndef MOJO_PUBLIC_CPP_BASE_BIG_BUFFER_MOJOM_TRAITS_H_
#define MOJO_PUBLIC_CPP_BASE_BIG_BUFFER_MOJOM_TRAITS_H_

#include <cstring>
#include <vector>

#include "mojo/public/cpp/base/big_buffer.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"

namespace mojo::internal {

// Validate() is the only half that checks: Read() trusts the tag, the pointer and the count, so it
// must run on a message that passed Validate().
template <>
struct Codec<mojo_base::BigBuffer> {
  static constexpr uint32_t kBits = 128;
  static constexpr uint32_t kBytesTag = 0;

  static void Write(const mojo_base::BigBuffer& value,
                    SerializationContext* ctx, size_t slot) {
    size_t array = ctx->AllocateArray(static_cast<uint32_t>(value.size()), 8);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (value.size())
      memcpy(ctx->buffer().data() + array + 8, value.data(), value.size());
    ctx->Put<uint32_t>(slot, kUnionSize);
    ctx->Put<uint32_t>(slot + 4, kBytesTag);
    ctx->PutPointer(slot + 8, array);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   mojo_base::BigBuffer* out) {
    // For an array of 3 bytes at offset 40, the count is read from offset 44 and the bytes from 48
    // to 50.
    size_t array = ctx->Follow(slot + 8);
    uint32_t count = ctx->Get<uint32_t>(array + 4);
    const uint8_t* bytes = ctx->data() + array + 8;
    *out = mojo_base::BigBuffer(std::vector<uint8_t>(bytes, bytes + count));
    return true;
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    bool present;
    // An absent union ends the check here; ok() tells a permitted null from one that UnionHeader()
    // refused.
    if (!ctx->UnionHeader(slot, params, &present) || !present)
      return ctx->ok();
    if (ctx->Get<uint32_t>(slot + 4) != kBytesTag)
      return ctx->Fail("UNKNOWN_UNION_TAG", "unknown tag in BigBuffer");
    static constexpr FieldParams kBytes{false, 0, nullptr, nullptr,
                                        "null field 1 in BigBuffer"};
    // The array pointer sits after the size and the tag, hence slot + 8.
    return Codec<std::vector<uint8_t>>::Validate(ctx, slot + 8, &kBytes);
  }
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BASE_BIG_BUFFER_MOJOM_TRAITS_H_
