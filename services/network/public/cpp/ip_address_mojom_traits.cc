/*
 * Carries an address as its raw bytes, and an endpoint as such an address plus a port. The
 * endpoint mapping calls the address mapping in both directions, so the length check there covers
 * endpoints too.
 */
#include "services/network/public/cpp/ip_address_mojom_traits.h"

#include <vector>

namespace mojo::internal {

StructPtr<network::mojom::IPAddress> TypeMapping<net::IPAddress>::ToMojom(
    const net::IPAddress& value) {
  return Mojom::New(
      std::vector<uint8_t>(value.bytes().begin(), value.bytes().end()));
}

bool TypeMapping<net::IPAddress>::FromMojom(Mojom&& mojom,
                                            net::IPAddress* out) {
  const std::vector<uint8_t>& bytes = mojom.address_bytes;
  // An empty array passes along with 4 and 16 bytes; 6 bytes, for example, fail before |out| is
  // written.
  if (!bytes.empty() && bytes.size() != net::IPAddress::kIPv4AddressSize &&
      bytes.size() != net::IPAddress::kIPv6AddressSize) {
    return false;
  }
  *out = net::IPAddress(bytes.data(), bytes.size());
  return true;
}

StructPtr<network::mojom::IPEndPoint> TypeMapping<net::IPEndPoint>::ToMojom(
    const net::IPEndPoint& value) {
  return Mojom::New(TypeMapping<net::IPAddress>::ToMojom(value.address()),
                    value.port());
}

bool TypeMapping<net::IPEndPoint>::FromMojom(Mojom&& mojom,
                                             net::IPEndPoint* out) {
  net::IPAddress address;
  // Decoded into a local first, so a refused address leaves |out| as it was.
  if (!TypeMapping<net::IPAddress>::FromMojom(std::move(*mojom.address),
                                              &address)) {
    return false;
  }
  *out = net::IPEndPoint(address, mojom.port);
  return true;
}

}  // namespace mojo::internal
