/*
 * Feeds hand-built netlink buffers to AddressTrackerLinux::HandleMessage and checks the resulting
 * snapshot and change flags. NetlinkBuffer lays messages end to end in one byte vector; attributes
 * extend the message started last, so a message has to be started first. Tests about successive
 * changes send several buffers to the fixture's one tracker, while table tests make a new tracker
 * for each row so that rows cannot affect one another. BuildNetworkList and LinkTypeOfInterfaces
 * are tested directly on literal maps and lists, without netlink messages.
 */
#include "net/base/address_tracker_linux.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/test/ip_literal_for_test.h"

namespace net {
namespace {

// The kernel's IFF_LOWER_UP bit (carrier present), defined here because glibc's <net/if.h> does
// not provide it.
constexpr unsigned int kIffLowerUp = 0x10000;
// The flags of a link that counts as online. OnlineLinks leaves out IFF_RUNNING and the carrier
// bit in turn and expects the link to be offline each time.
constexpr unsigned int kOnlineFlags = IFF_UP | IFF_RUNNING | kIffLowerUp;

// Builds a buffer of netlink messages as the kernel would send them.
class NetlinkBuffer {
 public:
  // Starts a message with a fixed header of |header_size| bytes.
  void* StartMessage(uint16_t type, size_t header_size) {
    // Remembers where this message begins, so that Header() and AddAttribute() patch this one and
    // not an earlier message in the buffer.
    start_ = buffer_.size();
    // The buffer grows by the padded length, so the next message starts on a 4-byte boundary,
    // while nlmsg_len records the unpadded length. An ifaddrmsg of 8 bytes gives 16 + 8 = 24 for
    // both.
    buffer_.resize(start_ + NLMSG_ALIGN(NLMSG_LENGTH(header_size)), 0);
    Header()->nlmsg_type = type;
    Header()->nlmsg_len = NLMSG_LENGTH(header_size);
    // The pointer leads into the vector and goes stale when the buffer grows, so callers fill in
    // the fixed header before they add an attribute.
    return buffer_.data() + start_ + NLMSG_HDRLEN;
  }

  // Appends one attribute to the message started last. A 4-byte IPv4 address gives rta_len 4 + 4 =
  // 8 and takes an address message from 24 to 32 bytes.
  void AddAttribute(uint16_t type, const void* data, size_t size) {
    size_t offset = buffer_.size();
    buffer_.resize(offset + RTA_ALIGN(RTA_LENGTH(size)), 0);
    rtattr attr;
    attr.rta_type = type;
    attr.rta_len = RTA_LENGTH(size);
    std::memcpy(buffer_.data() + offset, &attr, sizeof(attr));
    std::memcpy(buffer_.data() + offset + RTA_LENGTH(0), data, size);
    // The message length has to grow with the attribute, or a reader that honours nlmsg_len would
    // end before it. Header() is looked up again because the resize may have moved the bytes.
    Header()->nlmsg_len = buffer_.size() - start_;
  }

  // Builds a well-formed message whose family and attribute size both follow from the address.
  // Malformed messages are put together by hand from StartMessage and AddAttribute instead.
  void AddAddressMessage(uint16_t type, int index, const IPAddress& address,
                         uint8_t flags = 0, uint16_t attribute = IFA_ADDRESS) {
    auto* msg = static_cast<ifaddrmsg*>(StartMessage(type, sizeof(ifaddrmsg)));
    msg->ifa_family = address.IsIPv4() ? AF_INET : AF_INET6;
    msg->ifa_prefixlen = address.IsIPv4() ? 24 : 64;
    msg->ifa_flags = flags;
    msg->ifa_index = index;
    AddAttribute(attribute, address.bytes().data(), address.size());
  }

  // The default change mask has every bit set; a mask of 0 says that no flag changed, which the
  // wireless event test relies on.
  void AddLinkMessage(uint16_t type, int index, unsigned int flags,
                      unsigned int change = 0xffffffff) {
    auto* msg = static_cast<ifinfomsg*>(StartMessage(type, sizeof(ifinfomsg)));
    msg->ifi_index = index;
    msg->ifi_flags = flags;
    msg->ifi_change = change;
  }

  // The header of the latest message, valid until the buffer next grows. Tests also write through
  // it to forge a wrong nlmsg_len.
  nlmsghdr* Header() {
    return reinterpret_cast<nlmsghdr*>(buffer_.data() + start_);
  }
  std::vector<uint8_t>& bytes() { return buffer_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

// All flags start false, so a true one was set by HandleMessage.
struct Changes {
  bool address = false;
  bool link = false;
  bool tunnel = false;
};

// Replaces the kernel's index-to-name lookup, so results do not depend on the interfaces of the
// host. An unlisted index yields the empty string, the same answer InterfaceNameOf gives for an
// interface without a name.
std::string FakeName(int index) {
  switch (index) {
    case 1:
      return "lo";
    case 2:
      return "eth0";
    case 3:
      return "vmnet1";
    case 4:
      return "tun0";
    default:
      return "";
  }
}

class AddressTrackerLinuxTest : public testing::Test {
 protected:
  AddressTrackerLinuxTest() {
    tracker_.SetInterfaceNameFunctionForTesting(&FakeName);
  }

  // Leaves the buffer unchanged, so a test can deliver the same messages twice to check that the
  // second delivery changes nothing.
  Changes Handle(NetlinkBuffer& buffer) {
    Changes changes;
    tracker_.HandleMessage(buffer.bytes().data(), buffer.bytes().size(),
                           &changes.address, &changes.link, &changes.tunnel);
    return changes;
  }

  AddressTrackerLinux tracker_;
};

TEST_F(AddressTrackerLinuxTest, NewAndDeletedAddresses) {
  NetlinkBuffer buffer;
  buffer.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("10.0.0.2"));
  buffer.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("2001:db8::2"));
  EXPECT_TRUE(Handle(buffer).address);
  ASSERT_EQ(2u, tracker_.AddressSnapshot().size());
  EXPECT_EQ(
      24, tracker_.AddressSnapshot()[IPFromLiteral("10.0.0.2")].ifa_prefixlen);

  // An identical announcement is not a change, although it names an address already in the map.
  NetlinkBuffer same;
  same.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("10.0.0.2"));
  EXPECT_FALSE(Handle(same).address);

  // The address is the same but its flags differ from the stored header, and that alone has to be
  // reported.
  NetlinkBuffer changed_flags;
  changed_flags.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("10.0.0.2"),
                                  IFA_F_SECONDARY);
  EXPECT_TRUE(Handle(changed_flags).address);

  NetlinkBuffer removal;
  removal.AddAddressMessage(RTM_DELADDR, 2, IPFromLiteral("10.0.0.2"));
  EXPECT_TRUE(Handle(removal).address);
  // The address is already gone, so deleting it again reports nothing; 2001:db8::2 is the one
  // entry left.
  EXPECT_FALSE(Handle(removal).address);
  EXPECT_EQ(1u, tracker_.AddressSnapshot().size());
}

TEST_F(AddressTrackerLinuxTest, LocalAddressWinsOverPeerAddress) {
  NetlinkBuffer buffer;
  buffer.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("10.9.0.2"), 0,
                           IFA_ADDRESS);
  IPAddress local = IPFromLiteral("10.9.0.1");
  buffer.AddAttribute(IFA_LOCAL, local.bytes().data(), 4);
  Handle(buffer);
  auto snapshot = tracker_.AddressSnapshot();
  ASSERT_EQ(1u, snapshot.size());
  EXPECT_EQ(local, snapshot.begin()->first);
}

// Each row builds one message that must be dropped whole: no change flag and no map entry. In the
// last row a 4-byte body gives a length of 20, short of the 24 that a netlink header and an
// ifaddrmsg need.
TEST_F(AddressTrackerLinuxTest, MalformedAddressMessagesAreSkipped) {
  struct Case {
    const char* name;
    void (*build)(NetlinkBuffer&);
  } cases[] = {
      {"short address attribute",
       [](NetlinkBuffer& b) {
         auto* msg = static_cast<ifaddrmsg*>(
             b.StartMessage(RTM_NEWADDR, sizeof(ifaddrmsg)));
         // This family calls for 16 address bytes, but the attribute below holds four.
         msg->ifa_family = AF_INET6;
         msg->ifa_index = 2;
         const uint8_t four[4] = {1, 2, 3, 4};
         b.AddAttribute(IFA_ADDRESS, four, 4);
       }},
      {"short cache info",
       [](NetlinkBuffer& b) {
         // The address itself is well formed; the 8-byte cache info, half the size of
         // ifa_cacheinfo, is what must cause the message to be rejected.
         b.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("10.0.0.3"));
         const uint8_t eight[8] = {};
         b.AddAttribute(IFA_CACHEINFO, eight, 8);
       }},
      {"other family",
       [](NetlinkBuffer& b) {
         auto* msg = static_cast<ifaddrmsg*>(
             b.StartMessage(RTM_NEWADDR, sizeof(ifaddrmsg)));
         msg->ifa_family = AF_UNIX;
         const uint8_t four[4] = {1, 2, 3, 4};
         b.AddAttribute(IFA_ADDRESS, four, 4);
       }},
      {"no address attribute",
       [](NetlinkBuffer& b) {
         auto* msg = static_cast<ifaddrmsg*>(
             b.StartMessage(RTM_NEWADDR, sizeof(ifaddrmsg)));
         msg->ifa_family = AF_INET;
       }},
      {"header too short",
       [](NetlinkBuffer& b) { b.StartMessage(RTM_NEWADDR, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddressTrackerLinux tracker;
    NetlinkBuffer buffer;
    c.build(buffer);
    Changes changes;
    tracker.HandleMessage(buffer.bytes().data(), buffer.bytes().size(),
                          &changes.address, &changes.link, &changes.tunnel);
    EXPECT_FALSE(changes.address);
    EXPECT_TRUE(tracker.AddressSnapshot().empty());
  }
}

// The message flags are 0, so IFA_F_DEPRECATED in the stored header can come only from the
// preferred lifetime of 0. The valid lifetime of 100 keeps the address itself alive.
TEST_F(AddressTrackerLinuxTest, ZeroPreferredLifetimeMarksDeprecated) {
  NetlinkBuffer buffer;
  buffer.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("2001:db8::5"));
  ifa_cacheinfo info = {};
  info.ifa_prefered = 0;
  info.ifa_valid = 100;
  buffer.AddAttribute(IFA_CACHEINFO, &info, sizeof(info));
  Handle(buffer);
  EXPECT_TRUE(
      tracker_.AddressSnapshot()[IPFromLiteral("2001:db8::5")].ifa_flags &
      IFA_F_DEPRECATED);
}

TEST_F(AddressTrackerLinuxTest, OnlineLinks) {
  struct Case {
    const char* name;
    int index;
    unsigned int flags;
    bool online;
  } cases[] = {
      {"up, running, carrier", 2, kOnlineFlags, true},
      {"up but not running", 2, IFF_UP | kIffLowerUp, false},
      {"no carrier", 2, IFF_UP | IFF_RUNNING, false},
      {"loopback", 1, kOnlineFlags | IFF_LOOPBACK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddressTrackerLinux tracker;
    tracker.SetInterfaceNameFunctionForTesting(&FakeName);
    NetlinkBuffer buffer;
    buffer.AddLinkMessage(RTM_NEWLINK, c.index, c.flags);
    Changes changes;
    tracker.HandleMessage(buffer.bytes().data(), buffer.bytes().size(),
                          &changes.address, &changes.link, &changes.tunnel);
    // The tracker starts with no online links, so a change is reported exactly when the link is
    // added to the set.
    EXPECT_EQ(c.online, changes.link);
    EXPECT_EQ(c.online, tracker.OnlineLinkSet().contains(c.index));
  }
}

// A tunnel raises the tunnel flag both when it comes up and when it goes down, along with the link
// flag. An Ethernet link raises only the link flag.
TEST_F(AddressTrackerLinuxTest, LinkGoingDownAndTunnels) {
  NetlinkBuffer up;
  up.AddLinkMessage(RTM_NEWLINK, 4, kOnlineFlags);
  Changes changes = Handle(up);
  EXPECT_TRUE(changes.link);
  EXPECT_TRUE(changes.tunnel);

  NetlinkBuffer down;
  // IFF_UP without IFF_RUNNING and carrier takes the link offline, even though no RTM_DELLINK is
  // sent.
  down.AddLinkMessage(RTM_NEWLINK, 4, IFF_UP);
  changes = Handle(down);
  EXPECT_TRUE(changes.link);
  EXPECT_TRUE(changes.tunnel);
  EXPECT_TRUE(tracker_.OnlineLinkSet().empty());

  NetlinkBuffer eth_up;
  eth_up.AddLinkMessage(RTM_NEWLINK, 2, kOnlineFlags);
  EXPECT_FALSE(Handle(eth_up).tunnel);
  NetlinkBuffer eth_gone;
  // The flags still describe an online link, so it is the message type that has to remove it.
  eth_gone.AddLinkMessage(RTM_DELLINK, 2, kOnlineFlags);
  EXPECT_TRUE(Handle(eth_gone).link);
  EXPECT_FALSE(Handle(eth_gone).link);
}

// Wireless extensions report their events as RTM_NEWLINK messages with an IFLA_WIRELESS attribute
// and an empty change mask. Such a message must not bring the link online, even with all the
// online flags set.
TEST_F(AddressTrackerLinuxTest, WirelessEventWithoutChangeIsIgnored) {
  NetlinkBuffer buffer;
  buffer.AddLinkMessage(RTM_NEWLINK, 2, kOnlineFlags, /*change=*/0);
  const uint8_t event[4] = {};
  buffer.AddAttribute(IFLA_WIRELESS, event, sizeof(event));
  EXPECT_FALSE(Handle(buffer).link);
  EXPECT_TRUE(tracker_.OnlineLinkSet().empty());
}

// Each row places a stopping message between two valid address messages. The first address must be
// stored and the second must not be reached.
TEST_F(AddressTrackerLinuxTest, WalkStopsAtDoneErrorAndCutMessages) {
  struct Case {
    const char* name;
    void (*stop)(NetlinkBuffer&);
  } cases[] = {
      {"done", [](NetlinkBuffer& b) { b.StartMessage(NLMSG_DONE, 4); }},
      {"error",
       [](NetlinkBuffer& b) {
         auto* error = static_cast<nlmsgerr*>(
             b.StartMessage(NLMSG_ERROR, sizeof(nlmsgerr)));
         error->error = -EINVAL;
       }},
      {"length beyond the buffer",
       [](NetlinkBuffer& b) {
         b.StartMessage(RTM_NEWLINK, sizeof(ifinfomsg));
         // The message claims 4000 bytes, far more than remain in the buffer.
         b.Header()->nlmsg_len = 4000;
       }},
      {"length below a header",
       [](NetlinkBuffer& b) {
         b.StartMessage(RTM_NEWLINK, sizeof(ifinfomsg));
         // Eight bytes cannot hold even the 16-byte nlmsghdr.
         b.Header()->nlmsg_len = 8;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddressTrackerLinux tracker;
    NetlinkBuffer buffer;
    buffer.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("10.0.0.1"));
    c.stop(buffer);
    // StartMessage appends at the real end of the buffer, whatever length was forged before it.
    // This message is therefore intact, and only the end of the walk keeps it out of the snapshot.
    buffer.AddAddressMessage(RTM_NEWADDR, 2, IPFromLiteral("10.0.0.2"));
    Changes changes;
    tracker.HandleMessage(buffer.bytes().data(), buffer.bytes().size(),
                          &changes.address, &changes.link, &changes.tunnel);
    auto snapshot = tracker.AddressSnapshot();
    EXPECT_TRUE(snapshot.contains(IPFromLiteral("10.0.0.1")));
    EXPECT_FALSE(snapshot.contains(IPFromLiteral("10.0.0.2")));
  }
}

// Makes the map value for a BuildNetworkList input. The family stays 0, so the expected results
// must not depend on ifa_family.
ifaddrmsg Header(int index, uint8_t prefix_length, uint8_t flags = 0) {
  ifaddrmsg header = {};
  header.ifa_index = index;
  header.ifa_prefixlen = prefix_length;
  header.ifa_flags = flags;
  return header;
}

// Of the twelve addresses, four survive. Loopback, unspecified, tentative, failed and optimistic
// addresses are dropped, as are those on interface 5, which is not online, and interface 6, which
// has no name. Deprecated and temporary addresses stay and carry their attribute.
TEST(BuildNetworkListTest, FiltersAndAttributes) {
  AddressTrackerLinux::AddressMap addresses = {
      {IPFromLiteral("10.0.0.2"), Header(2, 24)},
      {IPFromLiteral("127.0.0.1"), Header(2, 8)},
      {IPFromLiteral("0.0.0.0"), Header(2, 8)},
      {IPFromLiteral("::1"), Header(2, 128)},
      {IPFromLiteral("2001:db8::1"), Header(2, 64, IFA_F_TENTATIVE)},
      {IPFromLiteral("2001:db8::2"), Header(2, 64, IFA_F_DADFAILED)},
      {IPFromLiteral("2001:db8::3"), Header(2, 64, IFA_F_OPTIMISTIC)},
      {IPFromLiteral("2001:db8::4"), Header(2, 64, IFA_F_DEPRECATED)},
      {IPFromLiteral("2001:db8::5"), Header(2, 64, IFA_F_TEMPORARY)},
      {IPFromLiteral("10.1.0.1"), Header(3, 16)},
      {IPFromLiteral("10.2.0.1"), Header(5, 16)},  // Offline.
      {IPFromLiteral("10.3.0.1"), Header(6, 16)},  // Online, no name.
  };
  std::unordered_set<int> online = {2, 3, 6};

  NetworkInterfaceList all;
  BuildNetworkList(INCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES, online, addresses,
                   &FakeName, &all);
  ASSERT_EQ(4u, all.size());
  // Address order: IPv4 before IPv6.
  EXPECT_EQ("10.0.0.2", all[0].address.ToString());
  EXPECT_EQ("eth0", all[0].name);
  EXPECT_EQ("eth0", all[0].friendly_name);
  EXPECT_EQ(2u, all[0].interface_index);
  EXPECT_EQ(24u, all[0].prefix_length);
  EXPECT_EQ(IP_ADDRESS_ATTRIBUTE_NONE, all[0].ip_address_attributes);
  EXPECT_EQ("10.1.0.1", all[1].address.ToString());
  EXPECT_EQ("vmnet1", all[1].name);
  EXPECT_EQ("2001:db8::4", all[2].address.ToString());
  EXPECT_EQ(IP_ADDRESS_ATTRIBUTE_DEPRECATED, all[2].ip_address_attributes);
  EXPECT_EQ("2001:db8::5", all[3].address.ToString());
  EXPECT_EQ(IP_ADDRESS_ATTRIBUTE_TEMPORARY, all[3].ip_address_attributes);

  NetworkInterfaceList without_virtual;
  BuildNetworkList(EXCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES, online, addresses,
                   &FakeName, &without_virtual);
  ASSERT_EQ(3u, without_virtual.size());
  for (const NetworkInterface& interface : without_virtual) {
    EXPECT_EQ("eth0", interface.name);
  }
}

// A list holding only vmnet1 counts as empty and gives LINK_NONE, and vmnet1 beside wlan0 leaves
// the answer to wlan0. Two entries of the same type agree, while Ethernet with Wi-Fi gives
// LINK_UNKNOWN.
TEST(LinkTypeOfInterfacesTest, Table) {
  auto make = [](const char* name, LinkType type) {
    NetworkInterface interface;
    interface.name = interface.friendly_name = name;
    interface.type = type;
    return interface;
  };
  struct Case {
    NetworkInterfaceList interfaces;
    LinkType expected;
  } cases[] = {
      {{}, LINK_NONE},
      {{make("eth0", LINK_ETHERNET)}, LINK_ETHERNET},
      {{make("eth0", LINK_ETHERNET), make("eth0", LINK_ETHERNET)},
       LINK_ETHERNET},
      {{make("eth0", LINK_ETHERNET), make("wlan0", LINK_WIFI)}, LINK_UNKNOWN},
      {{make("vmnet1", LINK_ETHERNET)}, LINK_NONE},
      {{make("vmnet1", LINK_ETHERNET), make("wlan0", LINK_WIFI)}, LINK_WIFI},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].expected, LinkTypeOfInterfaces(cases[i].interfaces))
        << i;
  }
}

}  // namespace
}  // namespace net
