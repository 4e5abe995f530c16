/*
 * Checks the interface list and the tracker's connection type against real kernel tables. The
 * tests that need the kernel build links and addresses with ip commands inside a private network
 * namespace and store results in locals captured by reference. Those locals are examined after the
 * namespace run returns. If the run could not take place, the test is skipped with the reason
 * given.
 */
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "gtest/gtest.h"
#include "net/base/address_tracker_linux.h"
#include "net/base/network_interfaces.h"
#include "net/test/network_namespace.h"

namespace net {
namespace {

// Compares text, so |address| has to be spelled as ToString writes it, such as the compressed
// "2001:db8::1". The result points into |list| and is usable only while that list is alive and
// unchanged; null means no match.
const NetworkInterface* Find(const NetworkInterfaceList& list,
                             const std::string& address) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const NetworkInterface& interface) {
                           return interface.address.ToString() == address;
                         });
  return it == list.end() ? nullptr : &*it;
}

TEST(GetNetworkListTest, NullListFails) {
  EXPECT_FALSE(GetNetworkList(nullptr, 0));
}

// The kernel's own tables in a private namespace: a veth pair with IPv4,
// point-to-point, deprecated and tentative IPv6 addresses, a virtual-named
// pair, and a pair whose peer is down.
TEST(GetNetworkListTest, ReadsTheKernelTables) {
  NetworkInterfaceList all;
  NetworkInterfaceList without_virtual;
  std::string why_not;
  bool ran = RunInPrivateNetworkNamespace(
      [&] {
        ASSERT_TRUE(RunIp("link set lo up"));
        ASSERT_TRUE(RunIp("link add v0 type veth peer name v1"));
        ASSERT_TRUE(RunIp("link add vmnet1 type veth peer name vpeer"));
        ASSERT_TRUE(RunIp("link add d0 type veth peer name d1"));
        // Duplicate address detection on v0 lasts a minute, so an address
        // added without "nodad" stays tentative through the test.
        ASSERT_TRUE(WriteNetSysctl("ipv6/neigh/v0/retrans_time_ms", "60000"));
        // d1 is left out on purpose. A veth end whose peer is down has no carrier, so d0 is up but
        // not usable, which is the state checked through 10.3.0.1.
        for (const char* link : {"v0", "v1", "vmnet1", "vpeer", "d0"}) {
          ASSERT_TRUE(RunIp(std::string("link set ") + link + " up"));
        }
        ASSERT_TRUE(RunIp("addr add 10.1.0.1/24 dev v0"));
        ASSERT_TRUE(RunIp("addr add 10.9.0.1 peer 10.9.0.2 dev v0"));
        ASSERT_TRUE(RunIp("addr add 2001:db8::1/64 dev v0 nodad"));
        // A preferred lifetime of zero deprecates the address at once while it stays valid, and
        // "nodad" keeps it from being tentative as well.
        ASSERT_TRUE(
            RunIp("addr add 2001:db8::2/64 dev v0 nodad preferred_lft 0"));
        ASSERT_TRUE(RunIp("addr add 2001:db8::3/64 dev v0"));
        ASSERT_TRUE(RunIp("addr add 10.2.0.1/24 dev vmnet1"));
        ASSERT_TRUE(RunIp("addr add 10.3.0.1/24 dev d0"));
        // Both lists are read from the same tables, so differences between them come from the
        // policy.
        EXPECT_TRUE(
            GetNetworkList(&all, INCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES));
        EXPECT_TRUE(GetNetworkList(&without_virtual,
                                   EXCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES));
      },
      &why_not);
  // This has to precede the checks, since the lists stay empty when the namespace could not be set
  // up.
  if (!ran) GTEST_SKIP() << why_not;

  const NetworkInterface* v4 = Find(all, "10.1.0.1");
  ASSERT_TRUE(v4);
  EXPECT_EQ("v0", v4->name);
  EXPECT_EQ("v0", v4->friendly_name);
  EXPECT_EQ(24u, v4->prefix_length);
  EXPECT_EQ(LINK_ETHERNET, v4->type);
  EXPECT_EQ(IP_ADDRESS_ATTRIBUTE_NONE, v4->ip_address_attributes);

  EXPECT_TRUE(Find(all, "10.9.0.1"));
  EXPECT_FALSE(Find(all, "10.9.0.2"));

  const NetworkInterface* v6 = Find(all, "2001:db8::1");
  ASSERT_TRUE(v6);
  EXPECT_EQ(64u, v6->prefix_length);
  EXPECT_EQ(IP_ADDRESS_ATTRIBUTE_NONE, v6->ip_address_attributes);
  const NetworkInterface* deprecated = Find(all, "2001:db8::2");
  ASSERT_TRUE(deprecated);
  EXPECT_EQ(IP_ADDRESS_ATTRIBUTE_DEPRECATED, deprecated->ip_address_attributes);
  EXPECT_FALSE(Find(all, "2001:db8::3")) << "tentative address listed";

  // Bringing lo up gives it the loopback addresses, so their absence shows filtering and not a
  // missing configuration.
  EXPECT_FALSE(Find(all, "127.0.0.1"));
  EXPECT_FALSE(Find(all, "::1"));
  EXPECT_FALSE(Find(all, "10.3.0.1")) << "address of a link without carrier";

  // "vmnet1" contains "vmnet", so its address appears under the first policy and vanishes under
  // the second, while v0 must survive both.
  EXPECT_TRUE(Find(all, "10.2.0.1"));
  EXPECT_FALSE(Find(without_virtual, "10.2.0.1"));
  EXPECT_TRUE(Find(without_virtual, "10.1.0.1"));
}

TEST(GetNetworkListTest, TrackerDerivesConnectionType) {
  // Neither expectation accepts LINK_UNKNOWN, so a result that was never written cannot pass.
  LinkType with_ethernet = LINK_UNKNOWN;
  LinkType empty = LINK_UNKNOWN;
  std::string why_not;
  bool ran = RunInPrivateNetworkNamespace(
      [&] {
        AddressTrackerLinux nothing;
        nothing.Init();
        empty = nothing.CurrentConnectionType();
        ASSERT_TRUE(RunIp("link add v0 type veth peer name v1"));
        ASSERT_TRUE(RunIp("link set v0 up"));
        ASSERT_TRUE(RunIp("link set v1 up"));
        ASSERT_TRUE(RunIp("addr add 10.1.0.1/24 dev v0"));
        AddressTrackerLinux tracker;
        tracker.Init();
        with_ethernet = tracker.CurrentConnectionType();
      },
      &why_not);
  if (!ran) GTEST_SKIP() << why_not;
  EXPECT_EQ(LINK_NONE, empty);
  EXPECT_EQ(LINK_ETHERNET, with_ethernet);
}

// Enough addresses that the kernel's dump spans many datagrams, some
// possibly larger than the first receive buffer: none may be lost.
TEST(GetNetworkListTest, LargeDumpsAreReadWhole) {
  constexpr int kAddresses = 300;
  NetworkInterfaceList list;
  std::string why_not;
  bool ran = RunInPrivateNetworkNamespace(
      [&] {
        ASSERT_TRUE(RunIp("link add v0 type veth peer name v1"));
        ASSERT_TRUE(RunIp("link set v0 up"));
        ASSERT_TRUE(RunIp("link set v1 up"));
        char path[] = "/tmp/netlink_batch_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        std::string batch;
        for (int i = 1; i <= kAddresses; ++i) {
          // The decimal digits are read as a hexadecimal group: 10 gives ::10, which is 0x10, and
          // 300 gives ::300. Different numbers still give different addresses, so none is refused
          // as a duplicate.
          batch += "addr add 2001:db8:1::" + std::to_string(i) +
                   "/64 dev v0 nodad\n";
        }
        ASSERT_EQ(static_cast<ssize_t>(batch.size()),
                  write(fd, batch.data(), batch.size()));
        close(fd);
        EXPECT_TRUE(RunIp(std::string("-batch ") + path));
        unlink(path);
        EXPECT_TRUE(GetNetworkList(&list, 0));
      },
      &why_not);
  if (!ran) GTEST_SKIP() << why_not;
  int listed = 0;
  for (const NetworkInterface& interface : list) {
    // The kernel adds a link-local address of its own to v0 when it comes up; counting it would
    // give 301.
    if (interface.name == "v0" && interface.address.IsIPv6() &&
        !interface.address.IsLinkLocal()) {
      ++listed;
    }
  }
  EXPECT_EQ(kAddresses, listed);
}

}  // namespace
}  // namespace net
