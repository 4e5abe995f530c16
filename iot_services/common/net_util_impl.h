// The one NetUtil implementation.

#ifndef IOT_SERVICES_COMMON_NET_UTIL_IMPL_H_
#define IOT_SERVICES_COMMON_NET_UTIL_IMPL_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iot_services/common/net_util.h"
#include "iot_services/common/proc_net_tables.h"

namespace ondrel {

class NetUtilImpl : public NetUtil {
 public:
  // What the utilities consult outside the kernel. GetNetUtil fills it from
  // the process (the "require-wlan" switch, the feature list, the metrics
  // recorder); tests supply their own.
  struct Environment {
    Environment();
    Environment(const Environment&);
    ~Environment();

    bool require_wlan = false;
    // The feature "enforce_peer_filter_public_address".
    std::function<bool()> enforce_peer_filter_public_address;
    // Records a user action with the verbosity of its log line.
    std::function<void(std::string_view action, int verbosity)> record_action;
    // The directory of the kernel's network tables.
    std::string proc_net_dir = "/proc/net";
    // The interface list (policy 0).
    std::function<bool(net::NetworkInterfaceList*)> get_network_list;
  };

  NetUtilImpl();
  explicit NetUtilImpl(Environment environment);
  NetUtilImpl(const NetUtilImpl&) = delete;
  NetUtilImpl& operator=(const NetUtilImpl&) = delete;
  ~NetUtilImpl() override;

  bool ConvertToIPv4EndPoint(const net::IPEndPoint& endpoint,
                             net::IPEndPoint* out) override;
  bool GetMacAddressForIp(const net::IPAddress& ip, std::string* mac) override;
  void GetMacAddressForIpWithCallback(const net::IPAddress& ip,
                                      MacAddressCallback callback) override;
  bool GetDefaultNetworkInterface(net::NetworkInterface* out) override;
  bool GetDefaultInterfaceName(std::string* name) override;
  bool GetNetworkInterface(const std::string& name,
                           net::NetworkInterface* out) override;
  bool GetMacAddress(std::string* interface_name, std::string* mac) override;
  bool AddIgnoredInterface(const std::string& name) override;
  bool GetDefaultGateways(net::IPAddress* ipv4_gateway,
                          net::IPAddress* ipv6_gateway) override;
  void GetDefaultGatewayWithCallback(GatewayCallback callback) override;
  bool ReservedQueryA() override;
  bool GetReceivedBytes(uint64_t* total) override;
  std::string IPLiteralToBytes(const std::string& text) override;
  bool IsUnauthorizedPeer(const net::IPAddress& peer) override;
  void IsUnauthorizedPeerWithCallback(const net::IPAddress& peer,
                                      PeerCallback callback) override;
  bool ProbeDualStack(bool* dual_stack) override;
  int GetInterfaceAddressFamilies(const std::string& name) override;
  bool ShouldIgnoreInterface(const std::string& name) override;
  bool ReservedQueryB() override;
  void SetLocalSubnets(const std::vector<LocalSubnet>& subnets) override;

 private:
  bool ReadProcNetFile(std::string_view name, std::string* contents) const;
  // The default route of the kernel's IPv4 or IPv6 table; nothing when the
  // table (or, for IPv6, the interface list) cannot be read or has none.
  std::optional<DefaultRoute> ReadIPv4DefaultRoute(bool want_gateway) const;
  std::optional<DefaultRoute> ReadIPv6DefaultRoute(bool want_gateway) const;
  bool ChooseInterfaceFromList(std::string* name);

  Environment environment_;
  std::vector<std::string> ignored_interfaces_;  // Sorted, unique.
  std::vector<LocalSubnet> local_subnets_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_NET_UTIL_IMPL_H_
