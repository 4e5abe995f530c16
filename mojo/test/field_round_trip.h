// Test helpers that write one value as a mojom field (behind a pointer or
// inline, as its type is) and read it back through validation, so that
// typemaps can be tested without a message.
//
//   std::vector<uint8_t> bytes = mojo::test::EncodeField(url);
//   url::Url back;
//   EXPECT_TRUE(mojo::test::DecodeField(bytes, &back));
#ifndef MOJO_TEST_FIELD_ROUND_TRIP_H_
#define MOJO_TEST_FIELD_ROUND_TRIP_H_

#include <cstdint>
#include <vector>

#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"

namespace mojo::test {

// The bytes of a one-field struct payload: the field's slot at offset 0,
// then whatever it points to.
template <typename T>
std::vector<uint8_t> EncodeField(const T& value) {
  internal::SerializationContext ctx;
  size_t slot = ctx.Allocate(internal::Codec<T>::kBits / 8);
  internal::WriteField(value, &ctx, slot);
  return ctx.buffer();
}

// Validates |bytes| as a required field of type T and reads it into |out|;
// false when either step refuses. |error| (if given) gets the refusal.
template <typename T>
bool DecodeField(const std::vector<uint8_t>& bytes, T* out,
                 internal::ValidationError* error = nullptr) {
  internal::ValidationContext validation(bytes.data(), bytes.size(), 0);
  bool valid = internal::ValidateField<T>(&validation, 0, &internal::kNotNull);
  if (error)
    *error = validation.validation_error();
  if (!valid)
    return false;
  std::vector<core::EndpointPtr> handles;
  internal::DeserializationContext ctx(bytes.data(), bytes.size(), &handles);
  return internal::ReadField(&ctx, 0, out);
}

}  // namespace mojo::test

#endif  // MOJO_TEST_FIELD_ROUND_TRIP_H_
