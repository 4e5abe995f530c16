/*
 * Checks the table readers against text built row by row. Small helpers produce route rows,
 * counter rows and interface entries in the layout the readers expect, and each test runs a list
 * of named cases through one reader. A null interface name, or an empty optional, in a case means
 * the reader must return nothing.
 */
#include "iot_services/common/proc_net_tables.h"

#include <string>

#include "gtest/gtest.h"
#include "iot_services/common/net_util.h"
#include "net/test/ip_literal_for_test.h"

namespace ondrel {
namespace {

using net::IPFromLiteral;

// Has eleven columns like a real row, so it is the non-numeric destination that rejects it, not
// the field count.
constexpr char kRouteHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU"
    "\tWindow\tIRTT\n";

// Builds the eleven fields the reader requires, with |metric| at index 6. Addresses are
// hexadecimal in little-endian order, so "0102A8C0" stands for 192.168.2.1.
std::string RouteLine(const char* iface, const char* destination,
                      const char* gateway, const char* metric) {
  return std::string(iface) + "\t" + destination + "\t" + gateway +
         "\t0003\t0\t0\t" + metric + "\t00000000\t0\t0\t0\n";
}

TEST(ProcNetTablesTest, IPv4DefaultRoute) {
  // The short line has seven fields and metric 0, so it would beat the metric 600 row if it were
  // accepted. The single line without a header is otherwise a valid default route, which shows
  // that the line count alone rejects it.
  struct Case {
    const char* name;
    std::string table;
    const char* interface;  // nullptr: no route.
    const char* gateway;
  } cases[] = {
      {"lowest metric wins",
       kRouteHeader + RouteLine("eth0", "00000000", "0101A8C0", "100") +
           RouteLine("wlan0", "00000000", "0102A8C0", "50"),
       "wlan0", "192.168.2.1"},
      {"first of equal metrics",
       kRouteHeader + RouteLine("eth0", "00000000", "0101A8C0", "50") +
           RouteLine("wlan0", "00000000", "0102A8C0", "50"),
       "eth0", "192.168.1.1"},
      {"only the header", kRouteHeader, nullptr, nullptr},
      {"no default route",
       kRouteHeader + RouteLine("eth0", "0001A8C0", "00000000", "0"), nullptr,
       nullptr},
      {"short line ignored",
       std::string(kRouteHeader) + "eth0 00000000 0101A8C0 0003 0 0 0\n" +
           RouteLine("wlan0", "00000000", "0102A8C0", "600"),
       "wlan0", "192.168.2.1"},
      {"metric not a number",
       kRouteHeader + RouteLine("eth0", "00000000", "0101A8C0", "x"), nullptr,
       nullptr},
      {"one line only",
       "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0", nullptr,
       nullptr},
      {"gateway not hexadecimal",
       kRouteHeader + RouteLine("eth0", "00000000", "0101A8CZ", "0"), nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<DefaultRoute> route = FindIPv4DefaultRoute(c.table, true);
    // An assertion rather than an expectation, because the checks below dereference the route.
    ASSERT_EQ(c.interface != nullptr, route.has_value());
    if (!route) continue;
    EXPECT_EQ(c.interface, route->interface_name);
    EXPECT_EQ(IPFromLiteral(c.gateway), route->gateway);
  }
  // Without the gateway a bad gateway field does not matter.
  std::string bad_gateway =
      kRouteHeader + RouteLine("eth0", "00000000", "0101A8CZ", "0");
  // The same table yields nothing when the gateway is wanted, as the last case above shows.
  std::optional<DefaultRoute> route = FindIPv4DefaultRoute(bad_gateway, false);
  ASSERT_TRUE(route);
  EXPECT_EQ("eth0", route->interface_name);
  EXPECT_FALSE(route->gateway.IsValid());
}

// Makes an entry with one address. Calling it twice with the same name describes one interface
// with two addresses.
net::NetworkInterface Interface(const char* name, const char* address) {
  net::NetworkInterface interface;
  interface.name = interface.friendly_name = name;
  interface.address = IPFromLiteral(address);
  return interface;
}

// Produces ten fields: the next hop is at index 4, the hexadecimal metric at index 5 and the
// device at index 9.
std::string IPv6RouteLine(const char* destination, const char* next_hop,
                          const char* metric, const char* device) {
  return std::string(destination) + " 00 00000000000000000000000000000000 00 " +
         next_hop + " " + metric + " 00000001 00000000 00000003 " + device +
         "\n";
}

TEST(ProcNetTablesTest, IPv6DefaultRoute) {
  constexpr char kAny[] = "00000000000000000000000000000000";
  constexpr char kHop[] = "fe800000000000000000000000000001";
  // Here eth0 has both families and is therefore refused, while wlan0 and usb0 qualify. The
  // address on "lo" is IPv6 only, so nothing but its name can exclude it.
  net::NetworkInterfaceList interfaces = {
      Interface("wlan0", "2001:db8::2"), Interface("eth0", "2001:db8:1::2"),
      Interface("eth0", "10.0.0.2"),     Interface("usb0", "2001:db8:2::2"),
      Interface("lo", "2001:db8:3::1"),
  };
  // Metrics are hexadecimal: usb0 wins with 00000100 (256) over 00000400 (1024) although it is
  // listed second. The row with ffffffff fails because the metric must be strictly below the
  // starting value, which is the same number.
  struct Case {
    const char* name;
    std::string table;
    const char* interface;
  } cases[] = {
      {"IPv6-only interface", IPv6RouteLine(kAny, kHop, "00000400", "wlan0"),
       "wlan0"},
      {"interface with IPv4 too is not used",
       IPv6RouteLine(kAny, kHop, "00000001", "eth0"), nullptr},
      {"lo is never used", IPv6RouteLine(kAny, kHop, "00000001", "lo"),
       nullptr},
      {"lowest metric wins",
       IPv6RouteLine(kAny, kHop, "00000400", "wlan0") +
           IPv6RouteLine(kAny, kHop, "00000100", "usb0"),
       "usb0"},
      {"not a default route",
       IPv6RouteLine("20010db8000000000000000000000000", kHop, "00000001",
                     "wlan0"),
       nullptr},
      {"largest metric never qualifies",
       IPv6RouteLine(kAny, kHop, "ffffffff", "wlan0"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<DefaultRoute> route =
        FindIPv6DefaultRoute(c.table, interfaces, true);
    ASSERT_EQ(c.interface != nullptr, route.has_value());
    if (!route) continue;
    EXPECT_EQ(c.interface, route->interface_name);
    // Every case that finds a route uses |kHop|, so one expected gateway serves them all.
    EXPECT_EQ(IPFromLiteral("fe80::1"), route->gateway);
  }
}

// Two heading lines, matching the two that the reader skips by position.
constexpr char kDevHeader[] =
    "Inter-|   Receive                                                |  "
    "Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes"
    "    packets errs drop fifo colls carrier compressed\n";

// The name, |received| and fifteen fixed counters make the seventeen fields of a valid row.
std::string DevLine(const char* name, const char* received) {
  return std::string(name) + ": " + received +
         " 10 0 0 0 0 0 0 500 10 0 0 0 0 0 0\n";
}

TEST(ProcNetTablesTest, ReceivedBytes) {
  auto ignore_wlan1 = [](const std::string& name) { return name == "wlan1"; };
  // In the first case 20 + 18446744073709551000 gives 18446744073709551020, which needs the full
  // unsigned 64-bit range; counting wlan1 as well would add 7. The wlan0 row with fifteen numbers
  // has sixteen fields and voids the table despite the good eth0 row. A minus sign is not accepted
  // in an unsigned count.
  struct Case {
    const char* name;
    std::string table;
    std::optional<uint64_t> total;
  } cases[] = {
      {"sum without lo and ignored",
       kDevHeader + DevLine("    lo", "1000") + DevLine("  eth0", "20") +
           DevLine(" wlan0", "18446744073709551000") + DevLine(" wlan1", "7"),
       18446744073709551020u},
      {"16 fields",
       kDevHeader + DevLine("  eth0", "20") +
           "wlan0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n",
       std::nullopt},
      {"bad count", kDevHeader + DevLine("  eth0", "-20"), std::nullopt},
      {"header only", kDevHeader, std::nullopt},
      {"no interfaces besides lo", kDevHeader + DevLine("lo", "5"), 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.total, SumReceivedBytes(c.table, ignore_wlan1));
  }
}

TEST(ProcNetTablesTest, AddressFamilies) {
  // "v4ll" pairs an IPv4 address with a link-local IPv6 one and must still count as IPv4 only.
  // "linklocal" has nothing but such an address, so it gives the same answer as a name that is not
  // listed.
  net::NetworkInterfaceList interfaces = {
      Interface("v4", "10.0.0.1"),       Interface("v6", "2001:db8::1"),
      Interface("both", "10.0.0.2"),     Interface("both", "2001:db8::2"),
      Interface("linklocal", "fe80::1"), Interface("v4ll", "10.0.0.3"),
      Interface("v4ll", "fe80::3"),
  };
  EXPECT_EQ(kInterfaceIPv4Only, AddressFamiliesOf(interfaces, "v4"));
  EXPECT_EQ(kInterfaceIPv6Only, AddressFamiliesOf(interfaces, "v6"));
  EXPECT_EQ(kInterfaceDualStack, AddressFamiliesOf(interfaces, "both"));
  EXPECT_EQ(kInterfaceNoAddress, AddressFamiliesOf(interfaces, "linklocal"));
  EXPECT_EQ(kInterfaceIPv4Only, AddressFamiliesOf(interfaces, "v4ll"));
  EXPECT_EQ(kInterfaceNoAddress, AddressFamiliesOf(interfaces, "missing"));
}

}  // namespace
}  // namespace ondrel
