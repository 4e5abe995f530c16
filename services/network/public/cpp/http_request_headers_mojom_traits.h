// net::HttpRequestHeaders on the wire: the entries in order. A received
// entry whose name or value the headers refuse fails the read.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_HTTP_REQUEST_HEADERS_MOJOM_TRAITS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_HTTP_REQUEST_HEADERS_MOJOM_TRAITS_H_

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "net/http/http_request_headers.h"
#include "services/network/public/mojom/http_request_headers.mojom.h"

namespace mojo::internal {

template <>
struct TypeMapping<net::HttpRequestHeaders> {
  using Mojom = network::mojom::HttpRequestHeaders;
  static StructPtr<Mojom> ToMojom(const net::HttpRequestHeaders& value);
  static bool FromMojom(Mojom&& mojom, net::HttpRequestHeaders* out);
};

}  // namespace mojo::internal

#endif  // SERVICES_NETWORK_PUBLIC_CPP_HTTP_REQUEST_HEADERS_MOJOM_TRAITS_H_
