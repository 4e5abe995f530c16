/*
 * Takes a one-time snapshot through a temporary tracker, which is initialized before its links and
 * addresses are read.
 */
#include "net/base/address_tracker_linux.h"
#include "net/base/network_interfaces.h"

namespace net {

bool GetNetworkList(NetworkInterfaceList* networks, int policy) {
  if (!networks) return false;
  AddressTrackerLinux tracker;
  tracker.Init();
  BuildNetworkList(policy, tracker.OnlineLinkSet(), tracker.AddressSnapshot(),
                   &InterfaceNameOf, networks);
  return true;
}

}  // namespace net
