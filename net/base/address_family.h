// The address family of an endpoint and its socket-level number.

#ifndef NET_BASE_ADDRESS_FAMILY_H_
#define NET_BASE_ADDRESS_FAMILY_H_

namespace net {

enum AddressFamily {
  FAMILY_UNSPECIFIED = 0,
  FAMILY_IPV4 = 1,
  FAMILY_IPV6 = 2,
};

// AF_INET, AF_INET6 or AF_UNSPEC.
int ToAddressFamily(AddressFamily family);

}  // namespace net

#endif  // NET_BASE_ADDRESS_FAMILY_H_
