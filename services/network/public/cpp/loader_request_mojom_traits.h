// network::LoaderRequest and network::TrafficAnnotation on the wire.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_LOADER_REQUEST_MOJOM_TRAITS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_LOADER_REQUEST_MOJOM_TRAITS_H_

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "services/network/public/cpp/loader_request.h"
#include "services/network/public/mojom/loader_request.mojom.h"

namespace mojo::internal {

template <>
struct TypeMapping<network::TrafficAnnotation> {
  using Mojom = network::mojom::TrafficAnnotation;
  static StructPtr<Mojom> ToMojom(const network::TrafficAnnotation& value) {
    return Mojom::New(value.hash);
  }
  static bool FromMojom(Mojom&& mojom, network::TrafficAnnotation* out) {
    out->hash = mojom.hash;
    return true;
  }
};

// Writing a body's data-pipe element leaves the element its own getter:
// the getter is asked for a clone, which is what travels, so that the same
// request can be written again (every attempt of a load writes it).
// Writing must therefore happen on a sequence with a task runner.
template <>
struct TypeMapping<network::LoaderRequest> {
  using Mojom = network::mojom::LoaderRequest;
  static StructPtr<Mojom> ToMojom(const network::LoaderRequest& value);
  static bool FromMojom(Mojom&& mojom, network::LoaderRequest* out);
};

}  // namespace mojo::internal

#endif  // SERVICES_NETWORK_PUBLIC_CPP_LOADER_REQUEST_MOJOM_TRAITS_H_
