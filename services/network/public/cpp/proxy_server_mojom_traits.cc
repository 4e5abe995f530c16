/*
 * Converts proxy endpoints between a one-bit scheme value in memory and a scheme index in the
 * message. Sending maps unknown schemes to invalid, while receiving refuses them.
 */
#include "services/network/public/cpp/proxy_server_mojom_traits.h"

#include <bit>

namespace mojo::internal {

using network::mojom::ProxyScheme;

StructPtr<network::mojom::ProxyServer> TypeMapping<net::ProxyEndpoint>::ToMojom(
    const net::ProxyEndpoint& value) {
  // A bit value that is not one of the seven travels as invalid.
  unsigned bits = static_cast<unsigned>(value.scheme());
  // 4 has just bit 2 set and gives 2; 12345 has several bits set and gives 0. A lone bit 7 gives
  // 7, which the next check turns into 0.
  int scheme = std::has_single_bit(bits) ? std::countr_zero(bits) : 0;
  if (scheme > static_cast<int>(ProxyScheme::kMaxValue))
    scheme = 0;
  return Mojom::New(static_cast<ProxyScheme>(scheme),
                    value.host_and_port().port, value.host_and_port().host);
}

bool TypeMapping<net::ProxyEndpoint>::FromMojom(Mojom&& mojom,
                                                net::ProxyEndpoint* out) {
  int scheme = static_cast<int>(mojom.scheme);
  if (scheme < 0 || scheme > static_cast<int>(ProxyScheme::kMaxValue))
    return false;
  int bit = 1 << scheme;
  // Checked before the output is written, so a refusal leaves it unchanged.
  if ((bit == net::ProxyEndpoint::kSchemeInvalid ||
       bit == net::ProxyEndpoint::kSchemeDirect) &&
      (!mojom.host.empty() || mojom.port != 0)) {
    return false;
  }
  *out = net::ProxyEndpoint(bit, net::HostAndPort(mojom.host, mojom.port));
  return true;
}

}  // namespace mojo::internal
