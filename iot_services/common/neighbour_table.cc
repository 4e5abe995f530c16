/*
 * Finds the MAC address for an IP address by asking the kernel over netlink for its neighbour
 * table. LookUpNeighbourMac sends one dump request and reads replies in a loop;
 * HandleNeighbourBatch parses each reply and reports through its last parameter whether to read
 * on. The loop ends on a match, on the end-of-dump message, or when a read yields nothing, and the
 * socket is closed on every path after it was opened.
 */
#include "iot_services/common/neighbour_table.h"

#include <errno.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "net/base/netlink_io.h"

namespace ondrel {
namespace {

constexpr size_t kReceiveBufferSize = 8192;
constexpr size_t kMacLength = 6;

}  // namespace

// Reads exactly six bytes and prints upper-case pairs: 0x02, 0x0a, ... gives "02:0A:...".
std::string FormatMacAddress(const uint8_t bytes[6]) {
  return base::StringPrintf("%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1],
                            bytes[2], bytes[3], bytes[4], bytes[5]);
}

// A batch may hold several messages, each padded to a 4-byte boundary. The caller is told to read
// on only when the batch ends without a match or an end-of-dump message, which includes a batch
// cut short by a malformed message.
NeighbourLookup HandleNeighbourBatch(const uint8_t* buffer, size_t length,
                                     const net::IPAddress& target,
                                     std::string* mac, bool* more) {
  *more = false;
  size_t offset = 0;
  while (length - offset >= sizeof(nlmsghdr)) {
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
    size_t remaining = length - offset;
    // A length below the header size could stall the walk, and one above the remaining bytes would
    // lead past the buffer.
    if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > remaining) {
      break;
    }
    if (header->nlmsg_type == NLMSG_DONE) {
      LOG(WARNING) << "Failed to get MAC addr from netlink response.";
      return NeighbourLookup::kNotFound;
    }
    // The minimum is 28 bytes, a 16-byte header plus a 12-byte ndmsg, so the subtraction below
    // can't wrap. Other message types are stepped over.
    if (header->nlmsg_type == RTM_NEWNEIGH &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(ndmsg))) {
      const uint8_t* attributes = buffer + offset + NLMSG_LENGTH(sizeof(ndmsg));
      size_t attributes_left = header->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg));
      net::IPAddress address;
      const uint8_t* link_layer_address = nullptr;
      int iterations = 0;
      while (attributes_left >= sizeof(rtattr)) {
        const auto* attr = reinterpret_cast<const rtattr*>(attributes);
        if (attr->rta_len < sizeof(rtattr) || attr->rta_len > attributes_left) {
          break;
        }
        ++iterations;
        // A MAC attribute has length 10: 4 bytes of header and 6 of payload. The next attribute
        // starts 12 bytes on, after alignment.
        size_t payload = attr->rta_len - RTA_LENGTH(0);
        const uint8_t* data = attributes + RTA_LENGTH(0);
        if (attr->rta_type == NDA_DST &&
            payload <= net::IPAddressBytes::kMaxSize) {
          address = net::IPAddress(data, payload);
        } else if (attr->rta_type == NDA_LLADDR && payload >= kMacLength) {
          // Shorter link-layer addresses (tunnels) hold no MAC.
          link_layer_address = data;
        }
        size_t step = RTA_ALIGN(attr->rta_len);
        // The last attribute may come without its padding, so the aligned step can exceed what is
        // left; leaving here avoids an unsigned wrap.
        if (step >= attributes_left) break;
        attributes += step;
        attributes_left -= step;
      }
      // Compared only after all attributes are read, since the IP and link-layer addresses may
      // come in either order.
      if (address == target && link_layer_address) {
        *mac = FormatMacAddress(link_layer_address);
        return NeighbourLookup::kFound;
      }
      LOG(WARNING) << "GetNeighbor msg is missing the desired IP->MAC info; "
                      "loop ran "
                   << iterations << " iterations. Found target IP? "
                   << (address == target ? 1 : 0) << " Found MAC addr for IP? "
                   << (link_layer_address ? 1 : 0);
    }
    size_t step = NLMSG_ALIGN(header->nlmsg_len);
    if (step >= remaining) {
      // The last message was complete, with or without padding; moving to the end keeps it from
      // being reported as malformed below.
      offset = length;
      break;
    }
    offset += step;
  }
  if (offset < length) {
    LOG(WARNING) << "Invalid netlink response; the last " << (length - offset)
                 << " bytes of the " << length
                 << "-byte response are malformed.";
  }
  *more = true;
  return NeighbourLookup::kNotFound;
}

NeighbourLookup LookUpNeighbourMac(const net::IPAddress& target,
                                   std::string* mac) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    PLOG(ERROR) << "Error opening netlink socket.";
    return NeighbourLookup::kSocketFailed;
  }
  struct {
    nlmsghdr header;
    ndmsg message;
  } request = {};
  // 16 plus 12 bytes with no padding between them, so the struct can be sent as it lies in memory.
  static_assert(sizeof(request) == 28);
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETNEIGH;
  // The dump flag asks for the whole table. The zeroed ndmsg leaves the family unspecified, so
  // matching the target is left to the parser.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_pid = getpid();
  if (!net::SendToKernel(fd, &request, sizeof(request))) {
    // Logged before close(), which could overwrite the errno that PLOG prints.
    PLOG(ERROR) << "Sending netlink message failed.";
    close(fd);
    return NeighbourLookup::kSocketFailed;
  }
  std::vector<uint8_t> buffer(kReceiveBufferSize);
  NeighbourLookup result = NeighbourLookup::kNotFound;
  while (true) {
    ssize_t size = net::ReceiveFromKernel(fd, /*block=*/false, &buffer);
    if (size <= 0) {
      // A zero-byte read sets no errno, so a fixed error stands in for it. The result is still
      // kNotFound here, because a batch that asks for more has found nothing.
      int error = size == 0 ? ECONNRESET : errno;
      char text[256];
      // Streaming the return value of strerror_r relies on its GNU form, which returns the text
      // and may leave the buffer unused.
      LOG(WARNING) << "Failed to recv() RTM_GETNEIGH response from netlink; "
                      "sockfd="
                   << fd << ", error=" << strerror_r(error, text, sizeof(text));
      break;
    }
    bool more = false;
    result = HandleNeighbourBatch(buffer.data(), size, target, mac, &more);
    if (!more) break;
  }
  close(fd);
  return result;
}

}  // namespace ondrel
