// The device's IP addresses, one record per usable address of every online
// interface.

#ifndef NET_BASE_NETWORK_INTERFACES_H_
#define NET_BASE_NETWORK_INTERFACES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "net/base/ip_address.h"

namespace net {

// The kind of link an interface sits on.
enum LinkType {
  LINK_UNKNOWN = 0,
  LINK_ETHERNET = 1,
  LINK_WIFI = 2,
  LINK_NONE = 6,
};

// Bits of NetworkInterface::ip_address_attributes.
enum IPAddressAttributes {
  IP_ADDRESS_ATTRIBUTE_NONE = 0,
  IP_ADDRESS_ATTRIBUTE_TEMPORARY = 1 << 0,
  IP_ADDRESS_ATTRIBUTE_DEPRECATED = 1 << 1,
};

// Policy bits of GetNetworkList.
enum HostAddressSelectionPolicy {
  INCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES = 0,
  // Leaves out interfaces whose names contain "vmnet" or "vnic".
  EXCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES = 1 << 0,
};

struct NetworkInterface {
  NetworkInterface();
  NetworkInterface(const std::string& name, const std::string& friendly_name,
                   uint32_t interface_index, LinkType type,
                   const IPAddress& address, uint32_t prefix_length,
                   int ip_address_attributes);
  NetworkInterface(const NetworkInterface&);
  NetworkInterface& operator=(const NetworkInterface&);
  ~NetworkInterface();

  std::string name;
  std::string friendly_name;  // Same as name.
  uint32_t interface_index = 0;
  LinkType type = LINK_UNKNOWN;
  IPAddress address;
  uint32_t prefix_length = 0;
  int ip_address_attributes = IP_ADDRESS_ATTRIBUTE_NONE;
};

using NetworkInterfaceList = std::vector<NetworkInterface>;

// Fills |networks| from a one-time netlink dump of the kernel's address and
// link tables. False only for a null list; an unreadable netlink socket
// gives true and an empty list (the failure is logged).
bool GetNetworkList(NetworkInterfaceList* networks, int policy);

}  // namespace net

#endif  // NET_BASE_NETWORK_INTERFACES_H_
