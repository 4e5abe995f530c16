// Native structs: C++ values that cross a pipe as a pickle inside a byte
// array (mojom `[Native, CppType="ns::T", CppHeader="path.h"] struct T;`).
// The header named there specializes mojo::PickleTraits<ns::T>:
//
//   template <> struct PickleTraits<ns::T> {
//     static void Write(base::Pickle* pickle, const ns::T& value);
//     static bool Read(base::PickleIterator* iter, ns::T* out);
//   };
//
// A failed Read makes the message fail to deserialize.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_NATIVE_STRUCT_SERIALIZATION_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_NATIVE_STRUCT_SERIALIZATION_H_

#include <concepts>
#include <cstring>

#include "base/pickle.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"

namespace mojo {

template <typename T>
struct PickleTraits;

namespace internal {

template <typename T>
concept Pickled = requires(base::Pickle* pickle, base::PickleIterator* iter,
                           const T& value, T* out) {
  PickleTraits<T>::Write(pickle, value);
  { PickleTraits<T>::Read(iter, out) } -> std::same_as<bool>;
};

template <typename T>
  requires Pickled<T>
struct Codec<T> : PointerCodec<T> {
  static void Write(const T& value, SerializationContext* ctx, size_t slot) {
    base::Pickle pickle;
    PickleTraits<T>::Write(&pickle, value);
    size_t array = ctx->AllocateArray(static_cast<uint32_t>(pickle.size()), 8);
    memcpy(ctx->buffer().data() + array + 8, pickle.data(), pickle.size());
    ctx->PutPointer(slot, array);
  }
  static bool Read(DeserializationContext* ctx, size_t slot, T* out) {
    size_t array = ctx->Follow(slot);
    uint32_t count = ctx->Get<uint32_t>(array + 4);
    base::Pickle pickle(
        reinterpret_cast<const char*>(ctx->data() + array + 8), count);
    base::PickleIterator iter(pickle);
    return PickleTraits<T>::Read(&iter, out);
  }
  static bool ValidateObject(ValidationContext* ctx, size_t array,
                             const FieldParams* params) {
    uint32_t count;
    return ctx->ArrayHeader(array, 8, params, &count);
  }
};

}  // namespace internal
}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_NATIVE_STRUCT_SERIALIZATION_H_
