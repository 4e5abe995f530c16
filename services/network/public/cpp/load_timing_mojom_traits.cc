/*
 * Copies a load's timing record member by member to and from its wire struct, with the connect
 * times in a nested struct of their own.
 */
#include "services/network/public/cpp/load_timing_mojom_traits.h"

namespace mojo::internal {

StructPtr<network::mojom::LoadTimings> TypeMapping<net::LoadTimings>::ToMojom(
    const net::LoadTimings& value) {
  StructPtr<Mojom> out = Mojom::New();
  out->socket_reused = value.socket_reused;
  out->socket_log_id = value.socket_log_id;
  out->request_start_time = value.request_start_time;
  out->request_start = value.request_start;
  out->proxy_resolve_start = value.proxy_resolve_start;
  out->proxy_resolve_end = value.proxy_resolve_end;
  const net::ConnectTimings& connect = value.connect_timing;
  // Filled by position: these six must stay in the order in which the wire struct declares them,
  // since two times of one type could be swapped without a compile error.
  out->connect_timing = network::mojom::ConnectTiming::New(
      connect.dns_start, connect.dns_end, connect.connect_start,
      connect.connect_end, connect.ssl_start, connect.ssl_end);
  out->send_start = value.send_start;
  out->send_end = value.send_end;
  out->receive_headers_start = value.receive_headers_start;
  out->receive_headers_end = value.receive_headers_end;
  out->push_start = value.push_start;
  out->push_end = value.push_end;
  return out;
}

// Refuses nothing itself: the times are taken as they come, with no check that an end follows its
// start.
bool TypeMapping<net::LoadTimings>::FromMojom(Mojom&& mojom,
                                              net::LoadTimings* out) {
  out->socket_reused = mojom.socket_reused;
  out->socket_log_id = mojom.socket_log_id;
  out->request_start_time = mojom.request_start_time;
  out->request_start = mojom.request_start;
  out->proxy_resolve_start = mojom.proxy_resolve_start;
  out->proxy_resolve_end = mojom.proxy_resolve_end;
  // The nested struct must be present, as it is dereferenced here.
  const network::mojom::ConnectTiming& connect = *mojom.connect_timing;
  // The braces also fill by position, so this list has to follow the member order of
  // net::ConnectTimings.
  out->connect_timing = {connect.dns_start,     connect.dns_end,
                         connect.connect_start, connect.connect_end,
                         connect.ssl_start,     connect.ssl_end};
  out->send_start = mojom.send_start;
  out->send_end = mojom.send_end;
  out->receive_headers_start = mojom.receive_headers_start;
  out->receive_headers_end = mojom.receive_headers_end;
  out->push_start = mojom.push_start;
  out->push_end = mojom.push_end;
  return true;
}

}  // namespace mojo::internal
