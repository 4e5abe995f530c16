// A host name and a port.

#ifndef NET_BASE_HOST_AND_PORT_H_
#define NET_BASE_HOST_AND_PORT_H_

#include <cstdint>
#include <string>
#include <utility>

namespace net {

struct HostAndPort {
  HostAndPort() = default;
  HostAndPort(std::string host, uint16_t port)
      : host(std::move(host)), port(port) {}

  bool operator==(const HostAndPort& other) const = default;

  std::string host;
  uint16_t port = 0;
};

}  // namespace net

#endif  // NET_BASE_HOST_AND_PORT_H_
