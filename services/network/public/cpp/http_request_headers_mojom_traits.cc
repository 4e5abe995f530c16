/*
 * Turns request headers into a list of key and value pairs in their order, and rebuilds them by
 * setting the received pairs one after another.
 */
#include "services/network/public/cpp/http_request_headers_mojom_traits.h"

namespace mojo::internal {

StructPtr<network::mojom::HttpRequestHeaders>
TypeMapping<net::HttpRequestHeaders>::ToMojom(
    const net::HttpRequestHeaders& value) {
  StructPtr<Mojom> out = Mojom::New();
  for (const net::HttpRequestHeaders::HeaderEntry& entry : value.headers()) {
    out->headers.push_back(network::mojom::HttpRequestHeaderKeyValuePair::New(
        entry.key, entry.value));
  }
  return out;
}

bool TypeMapping<net::HttpRequestHeaders>::FromMojom(
    Mojom&& mojom, net::HttpRequestHeaders* out) {
  // Filled apart from |out|, so a refused entry leaves the caller's headers untouched.
  net::HttpRequestHeaders headers;
  for (const auto& entry : mojom.headers) {
    if (!headers.SetHeader(entry->key, entry->value))
      return false;
  }
  *out = std::move(headers);
  return true;
}

}  // namespace mojo::internal
