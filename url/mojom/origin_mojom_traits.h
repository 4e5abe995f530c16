// url::Origin on the wire: scheme, host and port of its tuple (for an
// opaque origin, the precursor's) and the nonce of an opaque origin.
#ifndef URL_MOJOM_ORIGIN_MOJOM_TRAITS_H_
#define URL_MOJOM_ORIGIN_MOJOM_TRAITS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/unguessable_token.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "url/mojom/origin.mojom.h"
#include "url/origin.h"

namespace url {

// Builds the origin a peer sent, without normalising its parts: with a
// nonce an opaque origin with that precursor, else a tuple origin. False
// when the tuple (or precursor) is not a valid one.
bool OriginFromWire(const std::string& scheme, const std::string& host,
                    uint16_t port,
                    const std::optional<base::UnguessableToken>& nonce,
                    Origin* out);

}  // namespace url

namespace mojo::internal {

template <>
struct TypeMapping<url::Origin> {
  using Mojom = url::mojom::Origin;
  static StructPtr<Mojom> ToMojom(const url::Origin& value) {
    const url::OriginTuple& tuple = value.tuple_or_precursor();
    return Mojom::New(tuple.scheme(), tuple.host(), tuple.port(),
                      value.NonceForWire());
  }
  static bool FromMojom(Mojom&& mojom, url::Origin* out) {
    return url::OriginFromWire(mojom.scheme, mojom.host, mojom.port,
                               mojom.nonce_if_opaque, out);
  }
};

}  // namespace mojo::internal

#endif  // URL_MOJOM_ORIGIN_MOJOM_TRAITS_H_
