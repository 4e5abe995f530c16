// net::AuthChallenge on the wire.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_AUTH_CHALLENGE_MOJOM_TRAITS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_AUTH_CHALLENGE_MOJOM_TRAITS_H_

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "net/url_request/auth_challenge.h"
#include "services/network/public/mojom/auth_challenge.mojom.h"

namespace mojo::internal {

// Copies a challenge field by field into its Mojo struct for sending, and moves the fields back
// out on receipt.
template <>
struct TypeMapping<net::AuthChallenge> {
  using Mojom = network::mojom::AuthChallenge;
  // The arguments are positional, so their order must follow the field order of the Mojom struct.
  static StructPtr<Mojom> ToMojom(const net::AuthChallenge& value) {
    return Mojom::New(value.is_proxy, value.challenger, value.scheme,
                      value.realm, value.challenge, value.path);
  }
  // Consumes |mojom|: its texts are moved, not copied.
  static bool FromMojom(Mojom&& mojom, net::AuthChallenge* out) {
    out->is_proxy = mojom.is_proxy;
    out->challenger = std::move(mojom.challenger);
    out->scheme = std::move(mojom.scheme);
    out->realm = std::move(mojom.realm);
    out->challenge = std::move(mojom.challenge);
    out->path = std::move(mojom.path);
    // No combination of field values is rejected here; receivers must do their own checks.
    return true;
  }
};

}  // namespace mojo::internal

#endif  // SERVICES_NETWORK_PUBLIC_CPP_AUTH_CHALLENGE_MOJOM_TRAITS_H_
