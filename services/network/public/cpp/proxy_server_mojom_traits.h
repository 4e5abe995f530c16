// net::ProxyEndpoint on the wire as a proxy server: the scheme as 0 to 6
// (held in memory as the bit 1 << scheme), the port and the host. The two
// host-less schemes (invalid, direct) must come with an empty host and
// port 0.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_PROXY_SERVER_MOJOM_TRAITS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_PROXY_SERVER_MOJOM_TRAITS_H_

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "net/base/proxy_endpoint.h"
#include "services/network/public/mojom/proxy_server.mojom.h"

namespace mojo::internal {

template <>
struct TypeMapping<net::ProxyEndpoint> {
  using Mojom = network::mojom::ProxyServer;
  static StructPtr<Mojom> ToMojom(const net::ProxyEndpoint& value);
  static bool FromMojom(Mojom&& mojom, net::ProxyEndpoint* out);
};

}  // namespace mojo::internal

#endif  // SERVICES_NETWORK_PUBLIC_CPP_PROXY_SERVER_MOJOM_TRAITS_H_
