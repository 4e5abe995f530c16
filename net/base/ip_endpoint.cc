/*
 * Converts an endpoint to and from kernel socket addresses and to text. The endpoint stores no
 * family of its own; every method derives it from the address. An address that is neither IPv4 nor
 * IPv6 therefore gives an unspecified family, a refused conversion and empty text.
 */
#include "net/base/ip_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace net {

AddressFamily IPEndPoint::GetFamily() const {
  if (address_.IsIPv4()) return FAMILY_IPV4;
  if (address_.IsIPv6()) return FAMILY_IPV6;
  return FAMILY_UNSPECIFIED;
}

bool IPEndPoint::ToSocketAddress(sockaddr* address, socklen_t* length) const {
  if (address_.IsIPv6()) {
    if (*length < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
    // Zeroing clears the flow information and scope id, which the endpoint does not hold.
    sockaddr_in6 addr6 = {};
    addr6.sin6_family = AF_INET6;
    addr6.sin6_port = htons(port_);
    std::memcpy(&addr6.sin6_addr, address_.bytes().data(), 16);
    // Copying a finished local structure means the caller's buffer needs no special alignment and
    // is untouched on failure.
    std::memcpy(address, &addr6, sizeof(addr6));
    *length = sizeof(addr6);
    return true;
  }
  if (address_.IsIPv4()) {
    if (*length < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    std::memcpy(&addr.sin_addr, address_.bytes().data(), 4);
    std::memcpy(address, &addr, sizeof(addr));
    *length = sizeof(addr);
    return true;
  }
  return false;
}

bool IPEndPoint::FromSocketAddress(const sockaddr* address, socklen_t length) {
  // The family field must lie within the given length before it is read.
  if (length < static_cast<socklen_t>(sizeof(sa_family_t))) return false;
  if (address->sa_family == AF_INET6) {
    if (length < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
    sockaddr_in6 addr6;
    std::memcpy(&addr6, address, sizeof(addr6));
    address_ =
        IPAddress(reinterpret_cast<const uint8_t*>(&addr6.sin6_addr), 16);
    // Only address and port are kept; flow information and scope id are dropped.
    port_ = ntohs(addr6.sin6_port);
    return true;
  }
  if (address->sa_family == AF_INET) {
    if (length < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
    sockaddr_in addr;
    std::memcpy(&addr, address, sizeof(addr));
    address_ = IPAddress(reinterpret_cast<const uint8_t*>(&addr.sin_addr), 4);
    port_ = ntohs(addr.sin_port);
    return true;
  }
  return false;
}

std::string IPEndPoint::ToString() const {
  std::string text = address_.ToString();
  if (text.empty()) return text;
  // Brackets separate the port's colon from those of the address.
  if (address_.IsIPv6()) return "[" + text + "]:" + std::to_string(port_);
  return text + ":" + std::to_string(port_);
}

}  // namespace net
