// net::IPAddress and net::IPEndPoint on the wire. An address must have 0,
// 4 or 16 bytes.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_IP_ADDRESS_MOJOM_TRAITS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_IP_ADDRESS_MOJOM_TRAITS_H_

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "net/base/ip_address.h"
#include "net/base/ip_endpoint.h"
#include "services/network/public/mojom/ip_address.mojom.h"

namespace mojo::internal {

template <>
struct TypeMapping<net::IPAddress> {
  using Mojom = network::mojom::IPAddress;
  // Copies the bytes as they are, so an empty address travels as an empty array.
  static StructPtr<Mojom> ToMojom(const net::IPAddress& value);
  // Returns false for a refused length and then leaves |out| alone.
  static bool FromMojom(Mojom&& mojom, net::IPAddress* out);
};

template <>
struct TypeMapping<net::IPEndPoint> {
  using Mojom = network::mojom::IPEndPoint;
  static StructPtr<Mojom> ToMojom(const net::IPEndPoint& value);
  // Fails exactly when the nested address fails; the port is taken as it comes. The address
  // pointer is dereferenced, so it must not be null.
  static bool FromMojom(Mojom&& mojom, net::IPEndPoint* out);
};

}  // namespace mojo::internal

#endif  // SERVICES_NETWORK_PUBLIC_CPP_IP_ADDRESS_MOJOM_TRAITS_H_
