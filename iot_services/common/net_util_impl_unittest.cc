/*
 * Checks NetUtilImpl mainly against a fake environment: a temporary directory stands for the
 * kernel's table directory, and fixture fields supply the interface list, the feature value and
 * the record of actions. A test fills those fields or files and then queries a utility built from
 * MakeEnvironment. The later tests use real kernel state instead, in private network namespaces
 * where tables or settings must be changed, and are skipped when such a namespace can't be set up.
 * Captured log lines are part of what is checked.
 */
#include "iot_services/common/net_util_impl.h"

#include <string>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "net/log/net_log_source.h"
#include "net/socket/tcp_server_socket.h"
#include "net/test/ip_literal_for_test.h"
#include "net/test/network_namespace.h"

namespace ondrel {
namespace {

using net::IPFromLiteral;

// The link type is left at its default, so a test can tell when the utility has set it.
net::NetworkInterface Interface(const char* name, const char* address,
                                uint32_t prefix_length = 24) {
  net::NetworkInterface interface;
  interface.name = interface.friendly_name = name;
  interface.address = IPFromLiteral(address);
  interface.prefix_length = prefix_length;
  return interface;
}

class NetUtilImplTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(proc_dir_.CreateUniqueTempDir()); }

  // The functions capture the fixture and read its fields when they are called. A test can
  // therefore change the interfaces or the feature after the utility has been built. A table file
  // that was not written counts as unreadable, which sends a lookup on to its next source.
  NetUtilImpl::Environment MakeEnvironment() {
    NetUtilImpl::Environment environment;
    environment.proc_net_dir = proc_dir_.GetPath().value();
    environment.get_network_list = [this](net::NetworkInterfaceList* list) {
      // Counts the calls, so a test can show that a query returned before asking for the list.
      ++list_reads_;
      *list = interfaces_;
      return list_available_;
    };
    environment.record_action = [this](std::string_view action, int) {
      actions_.emplace_back(action);
    };
    environment.enforce_peer_filter_public_address = [this] {
      return enforce_;
    };
    return environment;
  }

  void WriteProcFile(const char* name, const std::string& contents) {
    ASSERT_TRUE(base::WriteFile(proc_dir_.GetPath().Append(name), contents));
  }

  base::ScopedTempDir proc_dir_;
  net::NetworkInterfaceList interfaces_;
  bool list_available_ = true;
  int list_reads_ = 0;
  bool enforce_ = false;
  std::vector<std::string> actions_;
  base::test::ScopedLogCapture log_;
};

// No route file exists, so the list decides. wlan0 is chosen first, then eth0 replaces it and ends
// the walk. With require_wlan set, eth0 is skipped and wlan0 remains.
TEST_F(NetUtilImplTest, DefaultInterfaceFromTheListPrefersWired) {
  interfaces_ = {Interface("wlan0", "10.0.0.1"), Interface("eth0", "10.0.1.1")};
  std::string name;
  NetUtilImpl util(MakeEnvironment());
  ASSERT_TRUE(util.GetDefaultInterfaceName(&name));
  EXPECT_EQ("eth0", name);

  NetUtilImpl::Environment wlan_only = MakeEnvironment();
  wlan_only.require_wlan = true;
  NetUtilImpl wlan_util(wlan_only);
  ASSERT_TRUE(wlan_util.GetDefaultInterfaceName(&name));
  EXPECT_EQ("wlan0", name);
}

TEST_F(NetUtilImplTest, InterfaceChoiceRules) {
  struct Case {
    const char* name;
    net::NetworkInterfaceList interfaces;
    const char* chosen;  // nullptr: none.
  } cases[] = {
      {"non-public IPv6 skipped",
       {Interface("wlan0", "fd00::1"), Interface("usb0", "10.0.0.1")},
       "usb0"},
      {"wired IPv6 then plain IPv4",
       {Interface("eth0", "2001:db8::1"), Interface("wlan0", "10.0.0.1")},
       "wlan0"},
      {"plain IPv6 kept against later plain IPv6",
       {Interface("wlan0", "2001:db8::1"), Interface("usb0", "2001:db8::2")},
       "wlan0"},
      {"wired IPv4 stops the walk",
       {Interface("ens3", "10.0.0.1"), Interface("wlan0", "10.0.0.2")},
       "ens3"},
      {"ignored interface", {Interface("ignored0", "10.0.0.1")}, nullptr},
      {"nothing usable", {Interface("wlan0", "fe80::1")}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interfaces_ = c.interfaces;
    // A new utility for each case keeps the ignored interfaces of one case out of the next.
    NetUtilImpl util(MakeEnvironment());
    util.AddIgnoredInterface("ignored0");
    std::string name;
    EXPECT_EQ(c.chosen != nullptr, util.GetDefaultInterfaceName(&name));
    if (c.chosen) {
      EXPECT_EQ(c.chosen, name);
    }
  }
}

TEST_F(NetUtilImplTest, DefaultInterfaceFromRoutesFirst) {
  // The table holds addresses as hexadecimal in the byte order of a little-endian machine.
  // 0101A8C0 is read from its last pair: C0, A8, 01, 01, which is 192.168.1.1.
  WriteProcFile("route",
                "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask"
                "\tMTU\tWindow\tIRTT\n"
                "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0"
                "\t0\n");
  // The list alone would give eth0, so the answer wlan0 can only come from the route table.
  interfaces_ = {Interface("eth0", "10.0.1.1")};
  NetUtilImpl util(MakeEnvironment());
  std::string name;
  ASSERT_TRUE(util.GetDefaultInterfaceName(&name));
  EXPECT_EQ("wlan0", name);

  net::IPAddress ipv4;
  net::IPAddress ipv6;
  EXPECT_TRUE(util.GetDefaultGateways(&ipv4, &ipv6));
  EXPECT_EQ(IPFromLiteral("192.168.1.1"), ipv4);
  // There is no ipv6_route file, so the IPv6 output keeps the invalid address it started with.
  EXPECT_FALSE(ipv6.IsValid());

  std::optional<net::IPAddress> called_ipv4;
  std::optional<net::IPAddress> called_ipv6;
  bool called = false;
  // Pointers to locals are enough here because the callback runs before the call returns.
  util.GetDefaultGatewayWithCallback(base::BindOnce(
      [](bool* called, std::optional<net::IPAddress>* out4,
         std::optional<net::IPAddress>* out6,
         std::optional<net::IPAddress> ipv4,
         std::optional<net::IPAddress> ipv6) {
        *called = true;
        *out4 = ipv4;
        *out6 = ipv6;
      },
      &called, &called_ipv4, &called_ipv6));
  EXPECT_TRUE(called);
  EXPECT_EQ(IPFromLiteral("192.168.1.1"), called_ipv4);
  EXPECT_FALSE(called_ipv6);
}

TEST_F(NetUtilImplTest, IPv6GatewayWhenNoIPv4Route) {
  // An all-zeros destination with prefix length 00 is the default route. The third address is the
  // next hop, written in network order, so it reads directly as fe80::1.
  WriteProcFile("ipv6_route",
                "00000000000000000000000000000000 00 "
                "00000000000000000000000000000000 00 "
                "fe800000000000000000000000000001 00000400 00000001 00000000 "
                "00000003 wlan0\n");
  // The IPv6 route search also needs a readable interface list; the table alone would give no
  // route.
  interfaces_ = {Interface("wlan0", "2001:db8::5", 64)};
  NetUtilImpl util(MakeEnvironment());
  net::IPAddress ipv4;
  net::IPAddress ipv6;
  EXPECT_TRUE(util.GetDefaultGateways(&ipv4, &ipv6));
  EXPECT_FALSE(ipv4.IsValid());
  EXPECT_EQ(IPFromLiteral("fe80::1"), ipv6);
  std::string name;
  ASSERT_TRUE(util.GetDefaultInterfaceName(&name));
  EXPECT_EQ("wlan0", name);
}

// With neither table files nor an interface list, each query has to report failure instead of a
// leftover value. The captured log must also hold the message of GetNetworkInterface.
TEST_F(NetUtilImplTest, NoGatewaysAndUnreadableList) {
  list_available_ = false;
  NetUtilImpl util(MakeEnvironment());
  net::IPAddress ipv4;
  net::IPAddress ipv6;
  EXPECT_FALSE(util.GetDefaultGateways(&ipv4, &ipv6));
  std::string name;
  EXPECT_FALSE(util.GetDefaultInterfaceName(&name));
  EXPECT_EQ(kInterfaceNoAddress, util.GetInterfaceAddressFamilies("eth0"));
  net::NetworkInterface interface;
  EXPECT_FALSE(util.GetNetworkInterface("eth0", &interface));
  const std::vector<std::string> lines = log_.messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Cannot get network list."),
            lines.end());
}

TEST_F(NetUtilImplTest, GetNetworkInterface) {
  interfaces_ = {Interface("ETH1", "fe80::1"), Interface("ETH1", "2001:db8::1"),
                 Interface("ETH1", "10.0.0.1"), Interface("ETH1", "10.0.0.2"),
                 Interface("wlan0", "2001:db8::2")};
  NetUtilImpl util(MakeEnvironment());
  net::NetworkInterface out;
  ASSERT_TRUE(util.GetNetworkInterface("ETH1", &out));
  EXPECT_EQ(IPFromLiteral("10.0.0.1"), out.address);
  EXPECT_EQ(net::LINK_ETHERNET, out.type);

  ASSERT_TRUE(util.GetNetworkInterface("wlan0", &out));
  EXPECT_EQ(IPFromLiteral("2001:db8::2"), out.address);
  EXPECT_EQ(net::LINK_UNKNOWN, out.type);

  int reads = list_reads_;
  // An empty name must be refused before the list is read, so the counter may not move.
  EXPECT_FALSE(util.GetNetworkInterface("", &out));
  EXPECT_EQ(reads, list_reads_);
  EXPECT_FALSE(util.GetNetworkInterface("missing", &out));
}

TEST_F(NetUtilImplTest, ReceivedBytesSkipIgnoredInterfaces) {
  WriteProcFile(
      "dev",
      "Inter-|   Receive |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast\n"
      "    lo: 100 1 0 0 0 0 0 0 100 1 0 0 0 0 0 0\n"
      "  eth0: 200 2 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n"
      " wlan0: 300 3 0 0 0 0 0 0 300 3 0 0 0 0 0 0\n");
  NetUtilImpl util(MakeEnvironment());
  uint64_t total = 0;
  ASSERT_TRUE(util.GetReceivedBytes(&total));
  // 200 from eth0 and 300 from wlan0; the 100 of the loopback line are left out.
  EXPECT_EQ(500u, total);
  EXPECT_TRUE(util.AddIgnoredInterface("wlan0"));
  // The second call reports that the name was already there, and the total below drops to the 200
  // of eth0.
  EXPECT_FALSE(util.AddIgnoredInterface("wlan0"));
  ASSERT_TRUE(util.GetReceivedBytes(&total));
  EXPECT_EQ(200u, total);
  EXPECT_TRUE(util.ShouldIgnoreInterface("wlan0"));
  EXPECT_FALSE(util.ShouldIgnoreInterface("eth0"));

  NetUtilImpl no_file(MakeEnvironment());
  // The table is opened again for each query, so deleting it makes the next one fail.
  ASSERT_TRUE(base::DeleteFile(proc_dir_.GetPath().Append("dev")));
  EXPECT_FALSE(no_file.GetReceivedBytes(&total));
}

TEST_F(NetUtilImplTest, UnauthorizedPeers) {
  struct Case {
    const char* peer;
    bool enforce;
    bool unauthorized;
    const char* action;  // nullptr: none recorded.
  } cases[] = {
      {"8.8.8.8", true, true, "Net.UnauthorizedPeer.PublicAddress.NotAllowed"},
      {"8.8.8.8", false, false, "Net.UnauthorizedPeer.PublicAddress.Allowed"},
      {"192.168.1.20", true, false, nullptr},
      {"2001:db8::1", false, true,
       "Net.UnauthorizedPeer.PublicAddress.LegacyFilter"},
      {"2001:db8:5::1", false, false, nullptr},  // In the local /48.
      {"127.0.0.1", true, false, nullptr},
      {"::1", true, false, nullptr},
      {"::ffff:127.0.0.1", true, false, nullptr},
      {"10.1.2.3", true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    actions_.clear();
    enforce_ = c.enforce;
    NetUtilImpl util(MakeEnvironment());
    util.SetLocalSubnets({{IPFromLiteral("192.168.1.0"), 24},
                          {IPFromLiteral("2001:db8:5::"), 48}});
    // Starts as the opposite of the expected answer, so a callback that never ran would fail the
    // case.
    bool result = !c.unauthorized;
    util.IsUnauthorizedPeerWithCallback(
        IPFromLiteral(c.peer),
        base::BindOnce(
            [](bool* out, bool unauthorized) { *out = unauthorized; },
            &result));
    EXPECT_EQ(c.unauthorized, result);
    if (c.action) {
      EXPECT_EQ(std::vector<std::string>{c.action}, actions_);
    } else {
      EXPECT_TRUE(actions_.empty());
    }
  }
  NetUtilImpl util(MakeEnvironment());
  // A default-constructed address is invalid and is not refused.
  EXPECT_FALSE(util.IsUnauthorizedPeer(net::IPAddress()));
}

TEST_F(NetUtilImplTest, PeerFilterFallsBackToInterfaceAddresses) {
  enforce_ = true;
  NetUtilImpl util(MakeEnvironment());
  // No subnets at all: nothing is refused.
  EXPECT_FALSE(util.IsUnauthorizedPeer(IPFromLiteral("8.8.8.8")));
  interfaces_ = {Interface("wlan0", "8.8.4.1", 16)};
  EXPECT_FALSE(util.IsUnauthorizedPeer(IPFromLiteral("8.8.8.8")));
  EXPECT_TRUE(util.IsUnauthorizedPeer(IPFromLiteral("9.9.9.9")));
  // The override replaces the interface addresses until it is emptied.
  util.SetLocalSubnets({{IPFromLiteral("9.9.0.0"), 16}});
  EXPECT_FALSE(util.IsUnauthorizedPeer(IPFromLiteral("9.9.9.9")));
  util.SetLocalSubnets({});
  EXPECT_TRUE(util.IsUnauthorizedPeer(IPFromLiteral("9.9.9.9")));
}

TEST_F(NetUtilImplTest, EndpointAndLiteralConversions) {
  NetUtilImpl util(MakeEnvironment());
  struct Case {
    const char* address;
    const char* converted;  // nullptr: refused.
  } cases[] = {
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"::", "0.0.0.0"},
      {"2001:db8::1", nullptr},
      {"10.0.0.1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // A recognisable starting value shows that a refused conversion leaves the output alone.
    net::IPEndPoint out(IPFromLiteral("1.1.1.1"), 1);
    bool converted = util.ConvertToIPv4EndPoint(
        net::IPEndPoint(IPFromLiteral(c.address), 80), &out);
    EXPECT_EQ(c.converted != nullptr, converted);
    EXPECT_EQ(c.converted ? net::IPEndPoint(IPFromLiteral(c.converted), 80)
                          : net::IPEndPoint(IPFromLiteral("1.1.1.1"), 1),
              out);
  }
  // The explicit length is needed because the expected bytes contain zeros, which would otherwise
  // end the string early.
  EXPECT_EQ(std::string("\x0a\x00\x00\x01", 4),
            util.IPLiteralToBytes("10.0.0.1"));
  EXPECT_EQ(16u, util.IPLiteralToBytes("2001:db8::1").size());
  EXPECT_EQ("", util.IPLiteralToBytes("0.0.0.0"));
  EXPECT_EQ("", util.IPLiteralToBytes("::"));
  EXPECT_EQ("", util.IPLiteralToBytes("example.com"));
  EXPECT_FALSE(util.ReservedQueryA());
  EXPECT_FALSE(util.ReservedQueryB());
  EXPECT_TRUE(IsWiredInterfaceName("EnO1"));
  EXPECT_FALSE(IsWiredInterfaceName("wlan0"));
}

// The kernel's own tables in a private namespace: interface MACs through
// ioctls, neighbours through netlink and routes through /proc.
TEST_F(NetUtilImplTest, KernelTablesInPrivateNamespace) {
  std::string why_not;
  bool ran = net::RunInPrivateNetworkNamespace(
      [&] {
        ASSERT_TRUE(net::RunIp("link set lo up"));
        ASSERT_TRUE(net::RunIp("link add v0 type veth peer name v1"));
        ASSERT_TRUE(net::RunIp("link set v0 address 02:ab:cd:ef:01:23"));
        ASSERT_TRUE(net::RunIp("link set v0 up"));
        ASSERT_TRUE(net::RunIp("link set v1 up"));
        ASSERT_TRUE(net::RunIp("addr add 10.1.0.1/24 dev v0"));
        ASSERT_TRUE(
            net::RunIp("neigh add 10.1.0.9 lladdr 02:00:00:00:00:9a dev v0"));
        ASSERT_TRUE(net::RunIp("route add default via 10.1.0.254 dev v0"));

        // Starts from the default environment and not from the fixture's, so the real interface
        // list is used.
        NetUtilImpl::Environment environment;
        // /proc/net follows the process's first thread; this thread's own
        // namespace is under /proc/thread-self.
        environment.proc_net_dir = "/proc/thread-self/net";
        NetUtilImpl util(environment);

        std::string name;
        std::string mac;
        // The empty name makes the utility choose. The kernel lists interfaces that have an IPv4
        // address here, so v1 is absent, lo is dropped as loopback and v0 is left.
        ASSERT_TRUE(util.GetMacAddress(&name, &mac));
        EXPECT_EQ("v0", name);
        EXPECT_EQ("02:AB:CD:EF:01:23", mac);
        // lo exists but is not of the Ethernet type, while missing0 fails in the ioctl itself.
        // Both end as false.
        name = "lo";
        EXPECT_FALSE(util.GetMacAddress(&name, &mac));
        name = "missing0";
        EXPECT_FALSE(util.GetMacAddress(&name, &mac));

        mac.clear();
        EXPECT_TRUE(util.GetMacAddressForIp(IPFromLiteral("10.1.0.9"), &mac));
        EXPECT_EQ("02:00:00:00:00:9A", mac);
        // Cleared between lookups, so text left from the previous one can't satisfy the check.
        mac.clear();
        EXPECT_TRUE(
            util.GetMacAddressForIp(IPFromLiteral("::ffff:10.1.0.9"), &mac));
        EXPECT_EQ("02:00:00:00:00:9A", mac);
        EXPECT_FALSE(util.GetMacAddressForIp(IPFromLiteral("10.1.0.8"), &mac));

        // The name comes from the route table of the namespace, and the gateway below from the
        // same default route.
        ASSERT_TRUE(util.GetDefaultInterfaceName(&name));
        EXPECT_EQ("v0", name);
        net::IPAddress ipv4;
        net::IPAddress ipv6;
        EXPECT_TRUE(util.GetDefaultGateways(&ipv4, &ipv6));
        EXPECT_EQ(IPFromLiteral("10.1.0.254"), ipv4);
        net::NetworkInterface interface;
        ASSERT_TRUE(util.GetDefaultNetworkInterface(&interface));
        EXPECT_EQ(IPFromLiteral("10.1.0.1"), interface.address);
        EXPECT_EQ(kInterfaceIPv4Only, util.GetInterfaceAddressFamilies("v0"));
      },
      &why_not);
  // Setting up a namespace may not be permitted on the machine running the test, which is no
  // failure of the code.
  if (!ran) GTEST_SKIP() << why_not;
  // Addresses and MACs stay out of the log unless personal data may be
  // logged.
  bool saw_redacted = false;
  for (const std::string& line : log_.messages()) {
    EXPECT_EQ(std::string::npos, line.find("10.1.0.9")) << line;
    EXPECT_EQ(std::string::npos, line.find("9A")) << line;
    if (line == "IP address: [REDACTED] MAC address: [REDACTED]") {
      saw_redacted = true;
    }
  }
  // Without this the loop would also pass if the lookup had logged nothing.
  EXPECT_TRUE(saw_redacted);
}

TEST_F(NetUtilImplTest, DualStackProbeIgnoresAPortHeldElsewhere) {
  // Declared first so that it is destroyed last, after the sockets that use this thread's message
  // pump.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  // Another program holding the port the probe once used fixedly.
  net::TCPServerSocket holder(nullptr, net::NetLogSource());
  // The result is not checked: if another program already has the port, it is held all the same.
  holder.ListenWithAddressAndPort("::", 8010, 10);
  NetUtilImpl util(MakeEnvironment());
  bool dual_stack = false;
  ASSERT_TRUE(util.ProbeDualStack(&dual_stack));
  EXPECT_TRUE(dual_stack);
  const std::vector<std::string> lines = log_.messages();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Platform supports dual-stack"),
      lines.end());
}

TEST_F(NetUtilImplTest, DualStackProbeWithSeparateStacks) {
  std::string why_not;
  bool ran = false;
  // Starts as true, so the expected false has to come from the probe. |ran| holds the probe's own
  // result, while |probed| only tells whether the namespace could be used.
  bool dual_stack = true;
  bool probed = net::RunInPrivateNetworkNamespace(
      [&] {
        ASSERT_TRUE(net::RunIp("link set lo up"));
        // With this setting an IPv6 wildcard socket leaves the IPv4 side of its port free. The
        // second listen of the probe then succeeds, which means no dual-stack. The setting is
        // changed inside the namespace, so the machine keeps its own.
        ASSERT_TRUE(net::WriteNetSysctl("ipv6/bindv6only", "1"));
        base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
        NetUtilImpl util(MakeEnvironment());
        ran = util.ProbeDualStack(&dual_stack);
      },
      &why_not);
  if (!probed) GTEST_SKIP() << why_not;
  EXPECT_TRUE(ran);
  EXPECT_FALSE(dual_stack);
}

}  // namespace
}  // namespace ondrel
