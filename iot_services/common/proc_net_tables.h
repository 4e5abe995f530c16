// Readers of the kernel's network tables under /proc/net: the IPv4 and IPv6
// routing tables and the per-interface counters.

#ifndef IOT_SERVICES_COMMON_PROC_NET_TABLES_H_
#define IOT_SERVICES_COMMON_PROC_NET_TABLES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/base/ip_address.h"
#include "net/base/network_interfaces.h"

namespace ondrel {

struct DefaultRoute {
  std::string interface_name;
  net::IPAddress gateway;  // Empty unless asked for.
};

// The default route of lowest metric in the text of /proc/net/route (the
// first listed wins a tie). With |want_gateway| its gateway must convert to
// an address too.
std::optional<DefaultRoute> FindIPv4DefaultRoute(std::string_view route_table,
                                                 bool want_gateway);

// The default route of lowest metric in the text of /proc/net/ipv6_route,
// on an interface other than "lo" that has only IPv6 addresses in
// |interfaces|.
std::optional<DefaultRoute> FindIPv6DefaultRoute(
    std::string_view route_table, const net::NetworkInterfaceList& interfaces,
    bool want_gateway);

// The sum of the received bytes in the text of /proc/net/dev over every
// interface but "lo" and those |ignore| accepts. Nothing for a malformed
// table (logged).
std::optional<uint64_t> SumReceivedBytes(
    std::string_view device_table,
    const std::function<bool(const std::string&)>& ignore);

// 0 IPv4 only, 1 IPv6 only (link-local addresses do not count), 2 both,
// 3 neither, over the entries of |interfaces| named |name|.
int AddressFamiliesOf(const net::NetworkInterfaceList& interfaces,
                      const std::string& name);

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_PROC_NET_TABLES_H_
