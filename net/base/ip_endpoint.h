// An IP address and a port, and their conversion to and from kernel socket
// addresses.

#ifndef NET_BASE_IP_ENDPOINT_H_
#define NET_BASE_IP_ENDPOINT_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "net/base/address_family.h"
#include "net/base/ip_address.h"

namespace net {

class IPEndPoint {
 public:
  IPEndPoint() = default;
  IPEndPoint(const IPAddress& address, uint16_t port)
      : address_(address), port_(port) {}

  const IPAddress& address() const { return address_; }
  uint16_t port() const { return port_; }

  AddressFamily GetFamily() const;

  // Writes a sockaddr_in (16 bytes) or sockaddr_in6 (28 bytes) with the port
  // in network order and sets |*length| to its size. False, with nothing
  // written, for an invalid address or a buffer shorter than that.
  bool ToSocketAddress(sockaddr* address, socklen_t* length) const;
  // Reads an AF_INET or AF_INET6 socket address. False, with the endpoint
  // unchanged, for another family or a short length.
  bool FromSocketAddress(const sockaddr* address, socklen_t length);

  // "1.2.3.4:80" or "[::1]:80"; empty for an invalid address.
  std::string ToString() const;

  bool operator==(const IPEndPoint& other) const {
    return address_ == other.address_ && port_ == other.port_;
  }
  bool operator!=(const IPEndPoint& other) const { return !(*this == other); }
  bool operator<(const IPEndPoint& other) const {
    if (address_ != other.address_) return address_ < other.address_;
    return port_ < other.port_;
  }

 private:
  IPAddress address_;
  uint16_t port_ = 0;
};

}  // namespace net

#endif  // NET_BASE_IP_ENDPOINT_H_
