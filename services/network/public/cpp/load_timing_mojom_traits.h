// net::LoadTimings on the wire. The record keeps the times it knows; the
// others travel as null times and are dropped when read.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_LOAD_TIMING_MOJOM_TRAITS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_LOAD_TIMING_MOJOM_TRAITS_H_

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "net/url_request/load_timings.h"
#include "services/network/public/mojom/load_timing.mojom.h"

namespace mojo::internal {

template <>
struct TypeMapping<net::LoadTimings> {
  using Mojom = network::mojom::LoadTimings;
  static StructPtr<Mojom> ToMojom(const net::LoadTimings& value);
  static bool FromMojom(Mojom&& mojom, net::LoadTimings* out);
};

}  // namespace mojo::internal

#endif  // SERVICES_NETWORK_PUBLIC_CPP_LOAD_TIMING_MOJOM_TRAITS_H_
