// A reader of the kernel's routing-netlink address and link tables. The
// interface list takes one snapshot through it; following changes is not
// needed by this system and not built.

#ifndef NET_BASE_ADDRESS_TRACKER_LINUX_H_
#define NET_BASE_ADDRESS_TRACKER_LINUX_H_

#include <linux/if_addr.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/base/ip_address.h"
#include "net/base/network_interfaces.h"

namespace net {

// The kernel's name of an interface index; empty when it has none.
std::string InterfaceNameOf(int interface_index);

// Wi-Fi when the wireless-extensions query answers, Ethernet when the
// ethtool settings query does, unknown otherwise.
LinkType LinkTypeOfInterface(const std::string& name);

// The one link type shared by every listed interface (virtual "vmnet"
// interfaces aside): LINK_NONE for none, LINK_UNKNOWN when they differ.
LinkType LinkTypeOfInterfaces(const NetworkInterfaceList& interfaces);

class AddressTrackerLinux {
 public:
  using AddressMap = std::map<IPAddress, ifaddrmsg>;
  using InterfaceNameFunction = std::string (*)(int interface_index);

  AddressTrackerLinux();
  AddressTrackerLinux(const AddressTrackerLinux&) = delete;
  AddressTrackerLinux& operator=(const AddressTrackerLinux&) = delete;
  ~AddressTrackerLinux();

  // Dumps the kernel's address and link tables into the snapshot. Failures
  // are logged and leave the connection type LINK_UNKNOWN.
  void Init();

  AddressMap AddressSnapshot() const { return address_map_; }
  std::unordered_set<int> OnlineLinkSet() const { return online_links_; }
  LinkType CurrentConnectionType() const { return connection_type_; }

  bool IsIgnoredInterface(int interface_index) const;
  bool IsTunnel(int interface_index) const;

  // Applies one buffer of netlink messages to the snapshot and reports what
  // changed.
  void HandleMessage(const uint8_t* buffer, size_t length,
                     bool* address_changed, bool* link_changed,
                     bool* tunnel_changed);

  void SetInterfaceNameFunctionForTesting(InterfaceNameFunction function) {
    interface_name_ = function;
  }

 private:
  bool SendDumpRequest(int type);
  void ReadMessages(bool* address_changed, bool* link_changed,
                    bool* tunnel_changed);
  void UpdateConnectionType();
  void Abort();

  InterfaceNameFunction interface_name_ = &InterfaceNameOf;
  int netlink_fd_ = -1;
  AddressMap address_map_;
  std::unordered_set<int> online_links_;
  std::unordered_set<std::string> ignored_interfaces_;
  LinkType connection_type_ = LINK_NONE;
  bool initialized_ = false;
};

// Builds the interface list from a snapshot: online interfaces only, no
// unspecified or loopback addresses, no tentative IPv6 addresses.
void BuildNetworkList(int policy, const std::unordered_set<int>& online_links,
                      const AddressTrackerLinux::AddressMap& address_map,
                      AddressTrackerLinux::InterfaceNameFunction interface_name,
                      NetworkInterfaceList* networks);

}  // namespace net

#endif  // NET_BASE_ADDRESS_TRACKER_LINUX_H_
