/*
 * Checks the text, family and socket address forms of IPEndPoint. Buffers are filled with 0xaa
 * beforehand, so a byte that the conversion leaves unset, or sets when it should not, is visible.
 */
#include "net/base/ip_endpoint.h"

#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>

#include "gtest/gtest.h"
#include "net/test/ip_literal_for_test.h"

namespace net {
namespace {

TEST(IPEndPointTest, TextAndFamily) {
  EXPECT_EQ("[::1]:8010",
            IPEndPoint(IPAddress::IPv6Localhost(), 8010).ToString());
  EXPECT_EQ("0.0.0.0:0", IPEndPoint(IPAddress::IPv4AllZeros(), 0).ToString());
  EXPECT_EQ("10.0.0.1:65535",
            IPEndPoint(IPFromLiteral("10.0.0.1"), 65535).ToString());
  EXPECT_EQ("", IPEndPoint().ToString());
  EXPECT_EQ(FAMILY_IPV4, IPEndPoint(IPFromLiteral("10.0.0.1"), 1).GetFamily());
  EXPECT_EQ(FAMILY_IPV6, IPEndPoint(IPFromLiteral("::1"), 1).GetFamily());
  EXPECT_EQ(FAMILY_UNSPECIFIED, IPEndPoint().GetFamily());
  EXPECT_EQ(AF_INET, ToAddressFamily(FAMILY_IPV4));
  EXPECT_EQ(AF_INET6, ToAddressFamily(FAMILY_IPV6));
  EXPECT_EQ(AF_UNSPEC, ToAddressFamily(FAMILY_UNSPECIFIED));
}

// Both families go out to a socket address and back, with the raw fields inspected in between,
// since two matching mistakes could cancel out in the round trip.
TEST(IPEndPointTest, SocketAddressRoundTrip) {
  for (const char* literal : {"192.168.1.2", "2001:db8::7"}) {
    SCOPED_TRACE(literal);
    IPEndPoint endpoint(IPFromLiteral(literal), 443);
    sockaddr_storage storage;
    std::memset(&storage, 0xaa, sizeof(storage));
    socklen_t length = sizeof(storage);
    ASSERT_TRUE(endpoint.ToSocketAddress(reinterpret_cast<sockaddr*>(&storage),
                                         &length));
    if (endpoint.address().IsIPv4()) {
      ASSERT_EQ(16u, length);
      const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
      EXPECT_EQ(AF_INET, in->sin_family);
      EXPECT_EQ(htons(443), in->sin_port);
      // The padding must be overwritten with zeros, not left at 0xaa.
      const uint8_t zeros[8] = {};
      EXPECT_EQ(0, std::memcmp(zeros, in->sin_zero, 8));
    } else {
      ASSERT_EQ(28u, length);
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
      EXPECT_EQ(AF_INET6, in6->sin6_family);
      EXPECT_EQ(htons(443), in6->sin6_port);
      EXPECT_EQ(0u, in6->sin6_flowinfo);
      EXPECT_EQ(0u, in6->sin6_scope_id);
    }
    IPEndPoint back;
    // Passes the length written by the first conversion, not the buffer's size, so that value is
    // tested as well.
    ASSERT_TRUE(
        back.FromSocketAddress(reinterpret_cast<sockaddr*>(&storage), length));
    EXPECT_EQ(endpoint, back);
  }
}

TEST(IPEndPointTest, ShortBuffersAndOtherFamiliesAreRefused) {
  sockaddr_storage storage;
  std::memset(&storage, 0xaa, sizeof(storage));
  auto* address = reinterpret_cast<sockaddr*>(&storage);

  // Sixteen bytes would hold an IPv4 socket address but not the 28 of an IPv6 one.
  socklen_t length = 16;
  EXPECT_FALSE(
      IPEndPoint(IPFromLiteral("::1"), 1).ToSocketAddress(address, &length));
  EXPECT_EQ(16u, length);
  EXPECT_EQ(0xaa, reinterpret_cast<uint8_t*>(&storage)[0]);
  // One byte less than an IPv4 socket address needs.
  length = 15;
  EXPECT_FALSE(IPEndPoint(IPFromLiteral("1.2.3.4"), 1)
                   .ToSocketAddress(address, &length));
  // With ample room, only the invalid address can cause the refusal.
  length = sizeof(storage);
  EXPECT_FALSE(IPEndPoint().ToSocketAddress(address, &length));

  // This endpoint goes through both failing reads below and must come out unchanged.
  IPEndPoint endpoint(IPFromLiteral("1.2.3.4"), 5);
  sockaddr_un un = {};
  un.sun_family = AF_UNIX;
  EXPECT_FALSE(
      endpoint.FromSocketAddress(reinterpret_cast<sockaddr*>(&un), sizeof(un)));
  // The family is accepted here, so the missing last byte is what causes the refusal.
  sockaddr_in6 in6 = {};
  in6.sin6_family = AF_INET6;
  EXPECT_FALSE(endpoint.FromSocketAddress(reinterpret_cast<sockaddr*>(&in6),
                                          sizeof(in6) - 1));
  EXPECT_EQ(IPEndPoint(IPFromLiteral("1.2.3.4"), 5), endpoint);
}

}  // namespace
}  // namespace net
