// A proxy server: its scheme and, for schemes that have one, its host and
// port.

#ifndef NET_BASE_PROXY_ENDPOINT_H_
#define NET_BASE_PROXY_ENDPOINT_H_

#include "net/base/host_and_port.h"

namespace net {

class ProxyEndpoint {
 public:
  // Schemes without a server: the host-port pair is always empty.
  static constexpr int kSchemeInvalid = 1;
  static constexpr int kSchemeDirect = 2;

  // An invalid proxy.
  ProxyEndpoint() : ProxyEndpoint(kSchemeInvalid, HostAndPort()) {}
  ProxyEndpoint(int scheme, const HostAndPort& host_and_port)
      : scheme_(scheme),
        host_and_port_(scheme == kSchemeInvalid || scheme == kSchemeDirect
                           ? HostAndPort()
                           : host_and_port) {}

  int scheme() const { return scheme_; }
  const HostAndPort& host_and_port() const { return host_and_port_; }

  bool operator==(const ProxyEndpoint& other) const = default;

 private:
  int scheme_;
  HostAndPort host_and_port_;
};

}  // namespace net

#endif  // NET_BASE_PROXY_ENDPOINT_H_
