// Helpers for the interface ioctls (names, flags, link types, hardware
// addresses).

#ifndef NET_BASE_INTERFACE_IOCTL_H_
#define NET_BASE_INTERFACE_IOCTL_H_

#include <net/if.h>

#include <string>

namespace net {

// A datagram socket to issue interface ioctls on: IPv6 first, IPv4 when
// that fails; -1 when neither can be made.
int OpenInterfaceIoctlSocket();

// Copies at most 15 characters of |name| into the zeroed name field.
void CopyInterfaceName(const std::string& name, ifreq* request);

}  // namespace net

#endif  // NET_BASE_INTERFACE_IOCTL_H_
