// Tokens travel as their two 64-bit halves. An all-zero unguessable token
// is refused, as it can never be created.
#ifndef MOJO_PUBLIC_CPP_BASE_TOKEN_MOJOM_TRAITS_H_
#define MOJO_PUBLIC_CPP_BASE_TOKEN_MOJOM_TRAITS_H_

#include "base/token.h"
#include "base/unguessable_token.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "mojo/public/mojom/base/token.mojom.h"
#include "mojo/public/mojom/base/unguessable_token.mojom.h"

namespace mojo::internal {

// The high half comes first in both directions: Token(1, 2) is sent as high 1, low 2. Each pair is
// accepted, zeros included.
template <>
struct TypeMapping<base::Token> {
  using Mojom = mojo_base::mojom::Token;
  static StructPtr<Mojom> ToMojom(const base::Token& value) {
    return Mojom::New(value.high(), value.low());
  }
  static bool FromMojom(Mojom&& mojom, base::Token* out) {
    *out = base::Token(mojom.high, mojom.low);
    return true;
  }
};

// Unlike Token, reading can fail here, because the halves go through Deserialize() rather than
// straight into a constructor.
template <>
struct TypeMapping<base::UnguessableToken> {
  using Mojom = mojo_base::mojom::UnguessableToken;
  static StructPtr<Mojom> ToMojom(const base::UnguessableToken& value) {
    return Mojom::New(value.GetHighForSerialization(),
                      value.GetLowForSerialization());
  }
  static bool FromMojom(Mojom&& mojom, base::UnguessableToken* out) {
    auto token = base::UnguessableToken::Deserialize(mojom.high, mojom.low);
    // An empty optional means the halves were refused. Returning false fails the conversion and
    // leaves *out as it was.
    if (!token)
      return false;
    *out = *token;
    return true;
  }
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BASE_TOKEN_MOJOM_TRAITS_H_
