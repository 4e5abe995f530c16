/*
 * Exercises the kernel send and receive helpers on real route-netlink sockets. A second socket
 * first sends the receiver a message, which the non-blocking receive has to discard. The same
 * receiver and the same small buffer then carry a link dump request and the first datagram of its
 * answer.
 */
#include "net/base/netlink_io.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "base/files/scoped_file.h"
#include "gtest/gtest.h"

namespace net {
namespace {

base::ScopedFD OpenRouteSocket() {
  return base::ScopedFD(
      socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
}

uint32_t PortOf(int fd) {
  sockaddr_nl address = {};
  socklen_t length = sizeof(address);
  EXPECT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length));
  return address.nl_pid;
}

TEST(NetlinkIoTest, DatagramsAreReadWholeAndOnlyFromTheKernel) {
  base::ScopedFD receiver = OpenRouteSocket();
  base::ScopedFD other = OpenRouteSocket();
  ASSERT_TRUE(receiver.is_valid());
  ASSERT_TRUE(other.is_valid());
  // A zero nl_pid makes the kernel choose a unique port at bind, so one address structure can
  // serve both sockets.
  sockaddr_nl bind_address = {};
  bind_address.nl_family = AF_NETLINK;
  ASSERT_EQ(0, bind(receiver.get(), reinterpret_cast<sockaddr*>(&bind_address),
                    sizeof(bind_address)));
  ASSERT_EQ(0, bind(other.get(), reinterpret_cast<sockaddr*>(&bind_address),
                    sizeof(bind_address)));

  // A forged "reply" from another process's socket.
  nlmsghdr forged = {};
  forged.nlmsg_len = sizeof(forged);
  forged.nlmsg_type = NLMSG_DONE;
  sockaddr_nl to = {};
  to.nl_family = AF_NETLINK;
  // Netlink unicast is addressed by port, and only the kernel knows the one it picked, so it is
  // read back from the socket.
  to.nl_pid = PortOf(receiver.get());
  ASSERT_EQ(static_cast<ssize_t>(sizeof(forged)),
            sendto(other.get(), &forged, sizeof(forged), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof(to)));
  std::vector<uint8_t> buffer(16);
  // Nothing from the kernel is queued yet, so a blocking call would hang here.
  EXPECT_EQ(-1, ReceiveFromKernel(receiver.get(), /*block=*/false, &buffer));
  EXPECT_EQ(EAGAIN, errno);

  // The kernel's link dump, into a buffer far smaller than its datagrams.
  struct {
    nlmsghdr header;
    rtgenmsg message;
  } request = {};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.message.rtgen_family = AF_UNSPEC;
  ASSERT_TRUE(SendToKernel(receiver.get(), &request, sizeof(request)));
  ssize_t size = ReceiveFromKernel(receiver.get(), /*block=*/true, &buffer);
  // The vector started at 16 bytes, so a larger size that also fits the buffer shows that it was
  // grown.
  ASSERT_GT(size, 16);
  ASSERT_GE(buffer.size(), static_cast<size_t>(size));
  const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
  EXPECT_LE(header->nlmsg_len, static_cast<uint32_t>(size));
  EXPECT_EQ(RTM_NEWLINK, header->nlmsg_type);
}

}  // namespace
}  // namespace net
