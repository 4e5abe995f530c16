// Questions about the device's own network: the default interface and
// gateways, MAC addresses, received bytes, dual-stack support and whether a
// peer lies outside every local subnet. Everything is read from the kernel
// at the time of the call; nothing changes the network configuration.

#ifndef IOT_SERVICES_COMMON_NET_UTIL_H_
#define IOT_SERVICES_COMMON_NET_UTIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "net/base/ip_address.h"
#include "net/base/ip_endpoint.h"
#include "net/base/network_interfaces.h"

namespace ondrel {

// An address and its prefix length in bits (at most 32 or 128).
struct LocalSubnet {
  net::IPAddress address;
  uint32_t prefix_length = 0;
};

// Values of NetUtil::GetInterfaceAddressFamilies.
enum InterfaceAddressFamilies {
  kInterfaceIPv4Only = 0,
  kInterfaceIPv6Only = 1,
  kInterfaceDualStack = 2,
  kInterfaceNoAddress = 3,
};

class NetUtil {
 public:
  using MacAddressCallback = base::OnceCallback<void(
      const net::IPAddress& ip, std::optional<std::string> mac)>;
  using GatewayCallback = base::OnceCallback<void(
      std::optional<net::IPAddress> ipv4, std::optional<net::IPAddress> ipv6)>;
  using PeerCallback = base::OnceCallback<void(bool unauthorized)>;

  virtual ~NetUtil() = default;

  // "::" becomes 0.0.0.0 and an IPv4-mapped address its IPv4 address, with
  // the same port; any other endpoint gives false and leaves |out| alone.
  virtual bool ConvertToIPv4EndPoint(const net::IPEndPoint& endpoint,
                                     net::IPEndPoint* out) = 0;
  // The MAC of a neighbour on the LAN, from the kernel's neighbour table,
  // as "AA:BB:CC:DD:EE:FF".
  virtual bool GetMacAddressForIp(const net::IPAddress& ip,
                                  std::string* mac) = 0;
  // The callback forms run their callback before they return.
  virtual void GetMacAddressForIpWithCallback(const net::IPAddress& ip,
                                              MacAddressCallback callback) = 0;
  virtual bool GetDefaultNetworkInterface(net::NetworkInterface* out) = 0;
  // From the IPv4 default route, else the IPv6 one, else the interface list.
  virtual bool GetDefaultInterfaceName(std::string* name) = 0;
  virtual bool GetNetworkInterface(const std::string& name,
                                   net::NetworkInterface* out) = 0;
  // The MAC of a local interface; an empty |interface_name| chooses the
  // first interface that is not a loopback one and reports its name.
  virtual bool GetMacAddress(std::string* interface_name, std::string* mac) = 0;
  // True when the name was not ignored before.
  virtual bool AddIgnoredInterface(const std::string& name) = 0;
  virtual bool GetDefaultGateways(net::IPAddress* ipv4_gateway,
                                  net::IPAddress* ipv6_gateway) = 0;
  virtual void GetDefaultGatewayWithCallback(GatewayCallback callback) = 0;
  // Not provided by this implementation: always false.
  virtual bool ReservedQueryA() = 0;
  // Bytes received by every interface but loopback and ignored ones.
  virtual bool GetReceivedBytes(uint64_t* total) = 0;
  // The raw bytes of an IP literal; empty for a bad or all-zeros literal.
  virtual std::string IPLiteralToBytes(const std::string& text) = 0;
  // Whether a public peer lies outside every local subnet and should be
  // refused.
  virtual bool IsUnauthorizedPeer(const net::IPAddress& peer) = 0;
  virtual void IsUnauthorizedPeerWithCallback(const net::IPAddress& peer,
                                              PeerCallback callback) = 0;
  // Whether one IPv6 listening socket also covers IPv4.
  virtual bool ProbeDualStack(bool* dual_stack) = 0;
  // An InterfaceAddressFamilies value.
  virtual int GetInterfaceAddressFamilies(const std::string& name) = 0;
  virtual bool ShouldIgnoreInterface(const std::string& name) = 0;
  // Not provided by this implementation: always false.
  virtual bool ReservedQueryB() = 0;
  // Stands in for the interface addresses in the peer filter while not
  // empty.
  virtual void SetLocalSubnets(const std::vector<LocalSubnet>& subnets) = 0;
};

// The process-wide instance, created on first use and never destroyed.
NetUtil* GetNetUtil();

// A name beginning with "eth", "em", "eno" or "ens" (any case).
bool IsWiredInterfaceName(const std::string& name);

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_NET_UTIL_H_
