/*
 * Takes a snapshot of the kernel's IPv4 and IPv6 addresses and online links over a NETLINK_ROUTE
 * socket and reduces it to one connection type. Init() requests an address dump, then a link dump;
 * after each, ReadMessages() drains the replies and HandleMessage() folds them into address_map_
 * and online_links_. When either changed, UpdateConnectionType() joins the two by interface index
 * through BuildNetworkList() and passes the result to LinkTypeOfInterfaces(). Setup failures go
 * through Abort(), which settles on LINK_UNKNOWN.
 */
#include "net/base/address_tracker_linux.h"

// <net/if.h> before the kernel headers, which then leave its names alone.
#include <errno.h>
#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

#include "base/logging.h"
#include "net/base/interface_ioctl.h"
#include "net/base/netlink_io.h"

namespace net {
namespace {

constexpr size_t kReceiveBufferSize = 4096;
// The wireless-extensions name query.
constexpr unsigned long kSiocGiwName = 0x8B01;
constexpr unsigned int kIffLowerUp = 0x10000;

// Extracts the address of an RTM_NEWADDR or RTM_DELADDR message: IFA_LOCAL
// when present (the local end of a point-to-point link), else IFA_ADDRESS.
// |remaining| counts the buffer's bytes from the message's start.
bool GetAddress(const nlmsghdr* header, size_t remaining, IPAddress* address,
                bool* really_deprecated) {
  const auto* msg = reinterpret_cast<const ifaddrmsg*>(NLMSG_DATA(header));
  size_t address_length;
  if (msg->ifa_family == AF_INET) {
    address_length = IPAddress::kIPv4AddressSize;
  } else if (msg->ifa_family == AF_INET6) {
    address_length = IPAddress::kIPv6AddressSize;
  } else {
    return false;
  }
  // Bytes after the ifaddrmsg. HandleMessage() has checked that the message holds at least 24
  // bytes (16 of header, 8 of ifaddrmsg), so the subtraction inside IFA_PAYLOAD cannot wrap.
  size_t attributes_length = IFA_PAYLOAD(header);
  if (attributes_length > remaining - NLMSG_HDRLEN) {
    LOG(ERROR) << "ifaddrmsg length exceeds bounds";
    return false;
  }
  const uint8_t* local = nullptr;
  const uint8_t* destination = nullptr;
  // Signed, since RTA_NEXT subtracts the padded attribute length and can go below zero after an
  // unpadded last attribute; RTA_OK then ends the loop.
  int length = static_cast<int>(attributes_length);
  for (const rtattr* attr = IFA_RTA(msg); RTA_OK(attr, length);
       attr = RTA_NEXT(attr, length)) {
    size_t payload = RTA_PAYLOAD(attr);
    switch (attr->rta_type) {
      case IFA_ADDRESS:
      case IFA_LOCAL:
        // A short payload rejects the whole message; of a longer one only the first address_length
        // bytes are used.
        if (payload < address_length) {
          LOG(ERROR) << "attr does not have enough bytes to read an address";
          return false;
        }
        (attr->rta_type == IFA_LOCAL ? local : destination) =
            static_cast<const uint8_t*>(RTA_DATA(attr));
        break;
      case IFA_CACHEINFO: {
        if (payload < sizeof(ifa_cacheinfo)) {
          LOG(ERROR)
              << "attr does not have enough bytes to read an ifa_cacheinfo";
          return false;
        }
        ifa_cacheinfo info;
        std::memcpy(&info, RTA_DATA(attr), sizeof(info));
        // A preferred lifetime of zero means deprecated, whatever ifa_flags says. The pointer is
        // null for RTM_DELADDR, which needs only the address.
        if (really_deprecated) *really_deprecated = info.ifa_prefered == 0;
        break;
      }
      default:
        break;
    }
  }
  // Chosen after the loop, so the order of the attributes does not matter.
  const uint8_t* chosen = local ? local : destination;
  if (!chosen) return false;
  *address = IPAddress(chosen, address_length);
  return true;
}

bool IsLoopbackOrUnspecified(const IPAddress& address) {
  return address == IPAddress::IPv4AllZeros() ||
         address == IPAddress::IPv4Localhost() ||
         address == IPAddress::IPv6AllZeros() ||
         address == IPAddress::IPv6Localhost();
}

}  // namespace

// Returns an empty string when the socket or the query fails; BuildNetworkList() takes that as a
// reason to skip the address.
std::string InterfaceNameOf(int interface_index) {
  int fd = OpenInterfaceIoctlSocket();
  if (fd < 0) return std::string();
  ifreq request = {};
  request.ifr_ifindex = interface_index;
  std::string name;
  if (ioctl(fd, SIOCGIFNAME, &request) == 0) {
    name.assign(request.ifr_name, strnlen(request.ifr_name, IFNAMSIZ - 1));
  }
  close(fd);
  return name;
}

// Asks two questions in order: an interface that answers the wireless query is Wi-Fi, otherwise
// one that answers ethtool is Ethernet. Wi-Fi must come first, because a wireless driver may
// answer ethtool as well.
LinkType LinkTypeOfInterface(const std::string& name) {
  int fd = OpenInterfaceIoctlSocket();
  if (fd < 0) return LINK_UNKNOWN;
  LinkType type = LINK_UNKNOWN;
  ifreq request = {};
  CopyInterfaceName(name, &request);
  if (ioctl(fd, kSiocGiwName, &request) == 0) {
    type = LINK_WIFI;
  } else {
    ethtool_cmd command = {};
    command.cmd = ETHTOOL_GSET;
    ifreq ethtool_request = {};
    CopyInterfaceName(name, &ethtool_request);
    // The kernel reads the command from this struct and writes its answer there; only the success
    // of the call is used.
    ethtool_request.ifr_data = reinterpret_cast<char*>(&command);
    if (ioctl(fd, SIOCETHTOOL, &ethtool_request) == 0) type = LINK_ETHERNET;
  }
  close(fd);
  return type;
}

// Gives the type that all counted interfaces share: LINK_NONE for an empty list, LINK_UNKNOWN for
// a mix such as Wi-Fi plus Ethernet. Names containing "vmnet" do not count.
LinkType LinkTypeOfInterfaces(const NetworkInterfaceList& interfaces) {
  bool first = true;
  LinkType result = LINK_NONE;
  for (const NetworkInterface& interface : interfaces) {
    if (interface.friendly_name.find("vmnet") != std::string::npos) continue;
    if (first) {
      result = interface.type;
      first = false;
    } else if (interface.type != result) {
      return LINK_UNKNOWN;
    }
  }
  return result;
}

// Appends one entry per usable address, so an interface with two addresses appears twice.
// |networks| is not cleared first.
void BuildNetworkList(int policy, const std::unordered_set<int>& online_links,
                      const AddressTrackerLinux::AddressMap& address_map,
                      AddressTrackerLinux::InterfaceNameFunction interface_name,
                      NetworkInterfaceList* networks) {
  std::unordered_map<int, std::string> names;
  // An interface with several addresses is asked for its link type once.
  std::unordered_map<int, LinkType> link_types;
  for (const auto& [address, header] : address_map) {
    int index = static_cast<int>(header.ifa_index);
    if (!online_links.contains(index)) continue;
    // Only what makes a socket address (an IPv4 or IPv6 address) counts.
    if (!address.IsValid() || IsLoopbackOrUnspecified(address)) continue;
    int attributes = IP_ADDRESS_ATTRIBUTE_NONE;
    if (address.IsIPv6()) {
      // These IPv6 addresses have not completed duplicate address detection, or failed it, so they
      // are left out.
      if (header.ifa_flags &
          (IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_OPTIMISTIC)) {
        continue;
      }
      if (header.ifa_flags & IFA_F_TEMPORARY) {
        attributes |= IP_ADDRESS_ATTRIBUTE_TEMPORARY;
      }
      // Set by the kernel, or by HandleMessage() for a zero preferred lifetime.
      if (header.ifa_flags & IFA_F_DEPRECATED) {
        attributes |= IP_ADDRESS_ATTRIBUTE_DEPRECATED;
      }
    }
    auto name_it = names.find(index);
    if (name_it == names.end()) {
      std::string name = interface_name(index);
      // A failed lookup is not cached, so the interface's next address asks again.
      if (name.empty()) continue;
      name_it = names.emplace(index, std::move(name)).first;
    }
    const std::string& name = name_it->second;
    if ((policy & EXCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES) &&
        (name.find("vmnet") != std::string::npos ||
         name.find("vnic") != std::string::npos)) {
      continue;
    }
    // The placeholder is inserted first, and |new_type| tells whether this is the interface's
    // first address to get here. Filtered interfaces never cost the ioctl calls.
    auto [type_it, new_type] = link_types.try_emplace(index, LINK_UNKNOWN);
    if (new_type) type_it->second = LinkTypeOfInterface(name);
    networks->emplace_back(name, name, header.ifa_index, type_it->second,
                           address, header.ifa_prefixlen, attributes);
  }
}

AddressTrackerLinux::AddressTrackerLinux() = default;

AddressTrackerLinux::~AddressTrackerLinux() {
  // Abort() resets the descriptor to -1, so it is not closed a second time here.
  if (netlink_fd_ >= 0) close(netlink_fd_);
}

// Runs the dumps one after the other, reading the first to its end before asking for the second.
// After the address dump online_links_ is still empty in a new tracker, so the type comes out as
// LINK_NONE until the links are read.
void AddressTrackerLinux::Init() {
  netlink_fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (netlink_fd_ < 0) {
    PLOG(ERROR) << "Could not create NETLINK socket";
    Abort();
    return;
  }
  bool address_changed = false;
  bool link_changed = false;
  bool tunnel_changed = false;
  if (!SendDumpRequest(RTM_GETADDR)) {
    Abort();
    return;
  }
  ReadMessages(&address_changed, &link_changed, &tunnel_changed);
  if (!SendDumpRequest(RTM_GETLINK)) {
    Abort();
    return;
  }
  ReadMessages(&address_changed, &link_changed, &tunnel_changed);
  initialized_ = true;
}

bool AddressTrackerLinux::SendDumpRequest(int type) {
  struct {
    nlmsghdr header;
    uint8_t family;
  } __attribute__((packed)) request = {};
  // 16 bytes of header and one of family; without the packed attribute the struct would be padded
  // to 20.
  static_assert(sizeof(request) == 17);
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_pid = getpid();
  request.family = AF_UNSPEC;
  if (!net::SendToKernel(netlink_fd_, &request, sizeof(request))) {
    PLOG(ERROR) << "Could not send NETLINK request";
    return false;
  }
  return true;
}

// Reads datagrams until none is waiting, then updates the connection type once for the whole
// batch. The three flags are only ever set to true here, so Init() can pass the same ones to both
// calls.
void AddressTrackerLinux::ReadMessages(bool* address_changed,
                                       bool* link_changed,
                                       bool* tunnel_changed) {
  std::vector<uint8_t> buffer(kReceiveBufferSize);
  bool first_receive = true;
  while (true) {
    ssize_t size = ReceiveFromKernel(netlink_fd_, first_receive, &buffer);
    first_receive = false;
    if (size > 0) {
      HandleMessage(buffer.data(), size, address_changed, link_changed,
                    tunnel_changed);
      continue;
    }
    if (size == 0) {
      LOG(ERROR) << "Unexpected shutdown of NETLINK socket.";
      return;
    }
    // Nothing more is queued, which is the normal end of the loop.
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    PLOG(ERROR) << "Failed to recv from netlink socket";
    return;
  }
  if (*address_changed || *link_changed) UpdateConnectionType();
}

// Walks the messages packed into one datagram. A |break| in the switch skips just the current
// message, while a |return| drops the rest of the datagram.
void AddressTrackerLinux::HandleMessage(const uint8_t* buffer, size_t length,
                                        bool* address_changed,
                                        bool* link_changed,
                                        bool* tunnel_changed) {
  size_t offset = 0;
  while (length - offset >= sizeof(nlmsghdr)) {
    nlmsghdr header_copy;
    std::memcpy(&header_copy, buffer + offset, sizeof(header_copy));
    size_t remaining = length - offset;
    // A length below the header size could stall the walk (zero would never advance), and one
    // above |remaining| would read past the buffer.
    if (header_copy.nlmsg_len < sizeof(nlmsghdr) ||
        header_copy.nlmsg_len > remaining) {
      return;
    }
    // Netlink messages are 4-byte aligned within the datagram; the buffer
    // itself comes from a vector, so the cast is aligned.
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
    size_t message_length = header->nlmsg_len;
    switch (header->nlmsg_type) {
      case NLMSG_DONE:
        return;
      case NLMSG_ERROR:
        if (remaining >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
          const auto* error =
              reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(header));
          LOG(ERROR) << "Unexpected netlink error " << error->error << ".";
        }
        return;
      case RTM_NEWADDR:
      case RTM_DELADDR: {
        // Makes sure the fixed part is present before |msg| is read.
        if (message_length < NLMSG_LENGTH(sizeof(ifaddrmsg))) break;
        const auto* msg =
            reinterpret_cast<const ifaddrmsg*>(NLMSG_DATA(header));
        if (IsIgnoredInterface(msg->ifa_index)) break;
        IPAddress address;
        bool really_deprecated = false;
        if (!GetAddress(header, remaining, &address,
                        header->nlmsg_type == RTM_NEWADDR ? &really_deprecated
                                                          : nullptr)) {
          break;
        }
        if (header->nlmsg_type == RTM_DELADDR) {
          // Deleting an address that was not in the map is no change.
          if (address_map_.erase(address)) *address_changed = true;
          break;
        }
        ifaddrmsg stored = *msg;
        // Folded into the stored flags before the comparison below, so an address that becomes
        // deprecated this way counts as changed.
        if (really_deprecated) stored.ifa_flags |= IFA_F_DEPRECATED;
        auto [it, inserted] = address_map_.emplace(address, stored);
        if (inserted) {
          *address_changed = true;
        } else if (std::memcmp(&it->second, &stored, sizeof(stored)) != 0) {
          // The same address with another prefix length, flags, scope or interface replaces the
          // entry; an identical repeat leaves |address_changed| alone.
          it->second = stored;
          *address_changed = true;
        }
        break;
      }
      case RTM_NEWLINK:
      case RTM_DELLINK: {
        if (message_length < NLMSG_LENGTH(sizeof(ifinfomsg))) break;
        const auto* msg =
            reinterpret_cast<const ifinfomsg*>(NLMSG_DATA(header));
        if (IsIgnoredInterface(msg->ifi_index)) break;
        // Stays false for RTM_DELLINK, so a deleted link takes the same path as one that went
        // down.
        bool online = false;
        if (header->nlmsg_type == RTM_NEWLINK) {
          bool wireless_event = false;
          int attributes_length = IFLA_PAYLOAD(header);
          for (const rtattr* attr = IFLA_RTA(msg);
               RTA_OK(attr, attributes_length);
               attr = RTA_NEXT(attr, attributes_length)) {
            // Wireless events arrive as RTM_NEWLINK too, with no changed interface flags; they
            // leave online_links_ untouched.
            if (attr->rta_type == IFLA_WIRELESS && msg->ifi_change == 0) {
              wireless_event = true;
            }
          }
          if (wireless_event) {
            VLOG(2) << "Ignoring RTM_NEWLINK message";
            break;
          }
          // IFF_LOOPBACK is in the mask but not in the expected value, so a loopback interface is
          // never online even when the other three flags are set.
          constexpr unsigned int kMask =
              IFF_UP | IFF_RUNNING | IFF_LOOPBACK | kIffLowerUp;
          online =
              (msg->ifi_flags & kMask) == (IFF_UP | IFF_RUNNING | kIffLowerUp);
        }
        // True only when the set really changed: a link reported online twice counts once.
        const bool changed = online
                                 ? online_links_.insert(msg->ifi_index).second
                                 : online_links_.erase(msg->ifi_index) != 0;
        if (changed) {
          *link_changed = true;
          if (IsTunnel(msg->ifi_index)) *tunnel_changed = true;
        }
        break;
      }
      default:
        break;
    }
    offset += NLMSG_ALIGN(message_length);
    // Padding can carry the offset past the end: a last message of 17 bytes advances by 20.
    // Without this check |length - offset| would wrap to a huge value and the loop would read on.
    if (offset > length) return;
  }
}

bool AddressTrackerLinux::IsIgnoredInterface(int interface_index) const {
  // Saves the name lookup for every message when nothing is ignored.
  if (ignored_interfaces_.empty()) return false;
  return ignored_interfaces_.contains(interface_name_(interface_index));
}

// Goes by the name's prefix alone, so "tun0" matches.
bool AddressTrackerLinux::IsTunnel(int interface_index) const {
  return interface_name_(interface_index).starts_with("tun");
}

// Works on a copy without tunnels, so online_links_ itself keeps them. Virtual interfaces are let
// in here, and LinkTypeOfInterfaces() then passes over the "vmnet" ones.
void AddressTrackerLinux::UpdateConnectionType() {
  std::unordered_set<int> online_links = online_links_;
  std::erase_if(online_links, [this](int index) { return IsTunnel(index); });
  NetworkInterfaceList networks;
  BuildNetworkList(INCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES, online_links,
                   address_map_, interface_name_, &networks);
  connection_type_ = LinkTypeOfInterfaces(networks);
}

// Also usable when the socket was never opened. The tracker counts as initialized afterwards, with
// LINK_UNKNOWN as its answer.
void AddressTrackerLinux::Abort() {
  if (netlink_fd_ >= 0) {
    close(netlink_fd_);
    netlink_fd_ = -1;
  }
  connection_type_ = LINK_UNKNOWN;
  initialized_ = true;
}

}  // namespace net
