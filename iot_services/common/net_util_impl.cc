/*
 * Answers the network questions by reading /proc/net tables, interface ioctls, the neighbour table
 * and the interface list afresh on each call. The default interface and gateways come from the
 * route tables, and the interface name falls back to a ranked walk of the list. The state kept
 * between calls is the environment, a sorted list of ignored interfaces and an optional set of
 * local subnets for the peer filter. The methods take no lock around that state.
 */
#include "iot_services/common/net_util_impl.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/no_destructor.h"
#include "base/strings/string_util.h"
#include "device/clock_source/log_util.h"
#include "iot_services/common/feature_flags.h"
#include "iot_services/common/feature_registry.h"
#include "iot_services/common/neighbour_table.h"
#include "iot_services/metrics/metrics_recorder.h"
#include "iot_services/common/proc_net_tables.h"
#include "iot_services/common/switch_value.h"
#include "net/base/interface_ioctl.h"

namespace ondrel {
namespace {

constexpr char kRequireWlanSwitch[] = "require-wlan";
// Room for 10 entries of SIOCGIFCONF.
constexpr size_t kInterfaceConfigBufferSize = 400;

// The first listed interface whose flags can be read and that is not a
// loopback one.
std::string FirstNonLoopbackInterface(int fd) {
  // The kernel fills this buffer with ifreq records that are then read in place, hence the
  // alignment.
  alignas(ifreq) char buffer[kInterfaceConfigBufferSize] = {};
  ifconf config = {};
  config.ifc_len = sizeof(buffer);
  config.ifc_buf = buffer;
  if (ioctl(fd, SIOCGIFCONF, &config) != 0) return std::string();
  // The ioctl rewrites ifc_len to the number of bytes it filled, so the division gives the entries
  // present and not the room for them.
  size_t count = static_cast<size_t>(config.ifc_len) / sizeof(ifreq);
  for (size_t i = 0; i < count; ++i) {
    ifreq request = {};
    // Copying one byte less than the field into a zeroed request keeps the name terminated.
    std::memcpy(request.ifr_name, config.ifc_req[i].ifr_name, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) continue;
    if (request.ifr_flags & IFF_LOOPBACK) continue;
    return std::string(request.ifr_name);
  }
  return std::string();
}

}  // namespace

bool IsWiredInterfaceName(const std::string& name) {
  for (const char* prefix : {"eth", "em", "eno", "ens"}) {
    if (base::StartsWith(name, prefix, base::CompareCase::INSENSITIVE_ASCII)) {
      return true;
    }
  }
  return false;
}

NetUtilImpl::Environment::Environment()
    : enforce_peer_filter_public_address([] {
        // The feature is looked up each time the function runs, not when the environment is built.
        return GetFeatureValue(kEnforcePeerFilterPublicAddress).enabled;
      }),
      record_action([](std::string_view action, int verbosity) {
        LogAndRecordAction(std::string(action), verbosity);
      }),
      get_network_list([](net::NetworkInterfaceList* list) {
        return net::GetNetworkList(list,
                                   net::INCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES);
      }) {}

NetUtilImpl::Environment::Environment(const Environment&) = default;
NetUtilImpl::Environment::~Environment() = default;

// Only this constructor reads the switch. An environment passed in by a caller keeps its own
// require_wlan, whatever the command line says.
NetUtilImpl::NetUtilImpl() : NetUtilImpl(Environment()) {
  environment_.require_wlan = GetSwitchValueBoolean(kRequireWlanSwitch, false);
}

NetUtilImpl::NetUtilImpl(Environment environment)
    : environment_(std::move(environment)) {}

NetUtilImpl::~NetUtilImpl() = default;

NetUtil* GetNetUtil() {
  // The destructor never runs, so the returned pointer stays valid while other static objects are
  // torn down at exit.
  static base::NoDestructor<NetUtilImpl> instance;
  return instance.get();
}

bool NetUtilImpl::ConvertToIPv4EndPoint(const net::IPEndPoint& endpoint,
                                        net::IPEndPoint* out) {
  const net::IPAddress& address = endpoint.address();
  // "::" lies outside the ::ffff:0:0/96 range of mapped addresses, so it needs a test of its own.
  if (address == net::IPAddress::IPv6AllZeros()) {
    *out = net::IPEndPoint(net::IPAddress::IPv4AllZeros(), endpoint.port());
    return true;
  }
  if (address.IsIPv4MappedIPv6()) {
    *out = net::IPEndPoint(net::ConvertIPv4MappedIPv6ToIPv4(address),
                           endpoint.port());
    return true;
  }
  return false;
}

bool NetUtilImpl::GetMacAddressForIp(const net::IPAddress& ip,
                                     std::string* mac) {
  net::IPAddress target =
      ip.IsIPv4MappedIPv6() ? net::ConvertIPv4MappedIPv6ToIPv4(ip) : ip;
  NeighbourLookup result = LookUpNeighbourMac(target, mac);
  if (result == NeighbourLookup::kSocketFailed) return false;
  // Reached for a neighbour that was not found as well. Both values go through PiiForLog because
  // they are personal data.
  LOG(INFO) << "IP address: " << PiiForLog(target.ToString())
            << " MAC address: " << PiiForLog(*mac);
  return result == NeighbourLookup::kFound;
}

void NetUtilImpl::GetMacAddressForIpWithCallback(const net::IPAddress& ip,
                                                 MacAddressCallback callback) {
  std::string mac;
  if (GetMacAddressForIp(ip, &mac)) {
    std::move(callback).Run(ip, mac);
  } else {
    std::move(callback).Run(ip, std::nullopt);
  }
}

bool NetUtilImpl::ReadProcNetFile(std::string_view name,
                                  std::string* contents) const {
  return base::ReadFileToString(
      base::FilePath(environment_.proc_net_dir + "/" + std::string(name)),
      contents);
}

bool NetUtilImpl::ChooseInterfaceFromList(std::string* name) {
  net::NetworkInterfaceList list;
  if (!environment_.get_network_list(&list)) {
    LOG(ERROR) << "GetNetworkList failed";
    return false;
  }
  // Points into the local list, so the name has to be copied out before the function returns.
  const net::NetworkInterface* chosen = nullptr;
  for (const net::NetworkInterface& interface : list) {
    const net::IPAddress& address = interface.address;
    // Private IPv4 addresses are accepted, while an IPv6 address must be public. An interface that
    // has only fe80:: or fd00:: addresses is never chosen.
    if (!address.IsValid() || (address.IsIPv6() && !address.IsPublic()) ||
        ShouldIgnoreInterface(interface.name)) {
      continue;
    }
    if (IsWiredInterfaceName(interface.name)) {
      chosen = &interface;
      if (address.IsIPv4()) break;
    } else if (!chosen || address.IsIPv4()) {
      // A plain IPv4 entry replaces any earlier choice; a plain IPv6 entry only fills an empty
      // one.
      chosen = &interface;
    }
  }
  if (!chosen) return false;
  *name = chosen->name;
  return true;
}

std::optional<DefaultRoute> NetUtilImpl::ReadIPv4DefaultRoute(
    bool want_gateway) const {
  std::string table;
  if (!ReadProcNetFile("route", &table)) return std::nullopt;
  return FindIPv4DefaultRoute(table, want_gateway);
}

std::optional<DefaultRoute> NetUtilImpl::ReadIPv6DefaultRoute(
    bool want_gateway) const {
  std::string table;
  if (!ReadProcNetFile("ipv6_route", &table)) return std::nullopt;
  // The IPv6 search takes the interface list as input, so a failed list means no route even though
  // the table was read.
  net::NetworkInterfaceList list;
  if (!environment_.get_network_list(&list)) {
    LOG(ERROR) << "GetNetworkList failed";
    return std::nullopt;
  }
  return FindIPv6DefaultRoute(table, list, want_gateway);
}

// Tries the sources in order and writes the name only on success. An empty interface name in a
// route counts as no answer and moves on to the next source. Ignored interfaces are filtered only
// in the last step, so a name that comes from a route may be an ignored one.
bool NetUtilImpl::GetDefaultInterfaceName(std::string* name) {
  if (auto route = ReadIPv4DefaultRoute(/*want_gateway=*/false);
      route && !route->interface_name.empty()) {
    *name = route->interface_name;
    return true;
  }
  if (auto route = ReadIPv6DefaultRoute(/*want_gateway=*/false);
      route && !route->interface_name.empty()) {
    *name = route->interface_name;
    return true;
  }
  std::string chosen;
  if (ChooseInterfaceFromList(&chosen) && !chosen.empty()) {
    *name = chosen;
    return true;
  }
  return false;
}

// The list is matched entry by entry, and one interface may have several. The first IPv4 entry
// wins and ends the walk. Until then each IPv6 entry that is not link-local replaces the one
// before it, so without IPv4 the last such entry is returned.
bool NetUtilImpl::GetNetworkInterface(const std::string& name,
                                      net::NetworkInterface* out) {
  if (name.empty() || ShouldIgnoreInterface(name)) return false;
  net::NetworkInterfaceList list;
  if (!environment_.get_network_list(&list)) {
    LOG(ERROR) << "Cannot get network list.";
    return false;
  }
  bool found = false;
  for (const net::NetworkInterface& interface : list) {
    if (interface.name != name) continue;
    if (interface.address.IsIPv4()) {
      *out = interface;
      found = true;
      break;
    }
    if (interface.address.IsIPv6() && !interface.address.IsLinkLocal()) {
      *out = interface;
      found = true;
    }
  }
  // The type is set from the name, whatever the list reported, and only once |out| has been
  // filled.
  if (found && IsWiredInterfaceName(name)) out->type = net::LINK_ETHERNET;
  return found;
}

bool NetUtilImpl::GetDefaultNetworkInterface(net::NetworkInterface* out) {
  std::string name;
  // The second step refuses ignored interfaces, so this fails when the default route runs over
  // one, even if another interface would be usable.
  return GetDefaultInterfaceName(&name) && GetNetworkInterface(name, out);
}

bool NetUtilImpl::GetMacAddress(std::string* interface_name, std::string* mac) {
  int fd = net::OpenInterfaceIoctlSocket();
  if (fd < 0) return false;
  // The chosen name is stored in the caller's string before the MAC is read, and it stays there if
  // that read fails.
  if (interface_name->empty()) *interface_name = FirstNonLoopbackInterface(fd);
  bool found = false;
  if (!interface_name->empty()) {
    ifreq request = {};
    net::CopyInterfaceName(*interface_name, &request);
    // The hardware type is checked because sa_data holds a six-byte MAC only for Ethernet-type
    // devices. Loopback has another type, so asking for "lo" gives false.
    if (ioctl(fd, SIOCGIFHWADDR, &request) == 0 &&
        request.ifr_hwaddr.sa_family == ARPHRD_ETHER) {
      *mac = FormatMacAddress(
          reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data));
      found = true;
    }
  }
  // The one descriptor serves both the search for a name and the MAC request. Both outcomes after
  // opening it come through here, so it is closed once.
  close(fd);
  return found;
}

bool NetUtilImpl::AddIgnoredInterface(const std::string& name) {
  // Inserting at the lower bound keeps the list sorted and free of duplicates, which the binary
  // searches elsewhere depend on. Adding "usb0" to "eth0", "wlan0" puts it between them.
  auto it = std::lower_bound(ignored_interfaces_.begin(),
                             ignored_interfaces_.end(), name);
  if (it != ignored_interfaces_.end() && *it == name) return false;
  ignored_interfaces_.insert(it, name);
  return true;
}

// The two families are looked up independently, and one is enough for true. The output of a family
// without a route is left untouched, so callers should pass in invalid addresses and test them
// afterwards.
bool NetUtilImpl::GetDefaultGateways(net::IPAddress* ipv4_gateway,
                                     net::IPAddress* ipv6_gateway) {
  bool found = false;
  if (auto route = ReadIPv4DefaultRoute(/*want_gateway=*/true)) {
    *ipv4_gateway = route->gateway;
    found = true;
  }
  if (auto route = ReadIPv6DefaultRoute(/*want_gateway=*/true)) {
    *ipv6_gateway = route->gateway;
    found = true;
  }
  return found;
}

void NetUtilImpl::GetDefaultGatewayWithCallback(GatewayCallback callback) {
  net::IPAddress ipv4;
  net::IPAddress ipv6;
  GetDefaultGateways(&ipv4, &ipv6);
  // The callback gets at most one gateway: IPv4 wins, and IPv6 is passed only when there is no
  // IPv4 one. The validity of the addresses tells which was found, so the return value above is
  // not needed.
  if (ipv4.IsValid()) {
    std::move(callback).Run(ipv4, std::nullopt);
  } else if (ipv6.IsValid()) {
    std::move(callback).Run(std::nullopt, ipv6);
  } else {
    std::move(callback).Run(std::nullopt, std::nullopt);
  }
}

bool NetUtilImpl::ReservedQueryA() { return false; }

bool NetUtilImpl::ReservedQueryB() { return false; }

bool NetUtilImpl::GetReceivedBytes(uint64_t* total) {
  std::string table;
  if (!ReadProcNetFile("dev", &table)) return false;
  std::optional<uint64_t> sum =
      SumReceivedBytes(table, [this](const std::string& name) {
        // Consults the list itself and not ShouldIgnoreInterface, so bytes on wired interfaces
        // still count when a WLAN is required.
        return std::binary_search(ignored_interfaces_.begin(),
                                  ignored_interfaces_.end(), name);
      });
  if (!sum) return false;
  *total = *sum;
  return true;
}

std::string NetUtilImpl::IPLiteralToBytes(const std::string& text) {
  net::IPAddress address;
  if (!address.AssignFromIPLiteral(text) || address.IsZero()) {
    return std::string();
  }
  return std::string(address.bytes().begin(), address.bytes().end());
}

// The cheap tests come first: invalid, loopback and non-public peers are accepted before any
// interface list is read. Only a public peer outside every known subnet reaches the recording of
// an action.
bool NetUtilImpl::IsUnauthorizedPeer(const net::IPAddress& peer) {
  if (!peer.IsValid() || peer == net::IPAddress::IPv4Localhost() ||
      peer == net::IPAddress::IPv6Localhost() ||
      peer ==
          net::ConvertIPv4ToIPv4MappedIPv6(net::IPAddress::IPv4Localhost())) {
    return false;
  }
  if (!peer.IsPublic()) return false;
  // Works on a copy, so interface addresses added below never become part of the stored override.
  std::vector<LocalSubnet> subnets = local_subnets_;
  if (subnets.empty()) {
    net::NetworkInterfaceList list;
    if (environment_.get_network_list(&list)) {
      for (const net::NetworkInterface& interface : list) {
        subnets.push_back({interface.address, interface.prefix_length});
      }
    }
  }
  // With no subnet to compare against, for example when the list cannot be read, the peer is
  // accepted.
  if (subnets.empty()) return false;
  for (const LocalSubnet& subnet : subnets) {
    if (subnet.address.IsValid() &&
        net::IPAddressMatchesPrefix(peer, subnet.address,
                                    subnet.prefix_length)) {
      return false;
    }
  }
  // IPv6 peers outside the subnets are refused whatever the feature says; for IPv4 ones the
  // feature decides.
  if (peer.IsIPv6()) {
    environment_.record_action(
        "Net.UnauthorizedPeer.PublicAddress.LegacyFilter", 1);
    return true;
  }
  if (environment_.enforce_peer_filter_public_address()) {
    environment_.record_action("Net.UnauthorizedPeer.PublicAddress.NotAllowed",
                               0);
    return true;
  }
  // Marks an IPv4 peer that would have been refused with the feature turned on.
  environment_.record_action("Net.UnauthorizedPeer.PublicAddress.Allowed", 1);
  return false;
}

void NetUtilImpl::IsUnauthorizedPeerWithCallback(const net::IPAddress& peer,
                                                 PeerCallback callback) {
  std::move(callback).Run(IsUnauthorizedPeer(peer));
}

int NetUtilImpl::GetInterfaceAddressFamilies(const std::string& name) {
  net::NetworkInterfaceList list;
  if (!environment_.get_network_list(&list)) {
    LOG(ERROR) << "GetNetworkList failed";
    // A failed read gives the same value as an interface without addresses, so callers can't tell
    // the two apart.
    return kInterfaceNoAddress;
  }
  return AddressFamiliesOf(list, name);
}

bool NetUtilImpl::ShouldIgnoreInterface(const std::string& name) {
  // Wired names are ignored through the setting without entering the list, so AddIgnoredInterface
  // still returns true for such a name the first time.
  return (environment_.require_wlan && IsWiredInterfaceName(name)) ||
         std::binary_search(ignored_interfaces_.begin(),
                            ignored_interfaces_.end(), name);
}

void NetUtilImpl::SetLocalSubnets(const std::vector<LocalSubnet>& subnets) {
  local_subnets_ = subnets;
}

}  // namespace ondrel
