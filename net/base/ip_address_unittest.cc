/*
 * Checks IPAddress and its free helpers: parsing and printing, classification, ordering,
 * conversion between IPv4 and mapped IPv6, and prefix arithmetic. Several tests walk a table of
 * cases and attach the row's text to each failure, so a new case is usually one more row. The
 * tests after the first build their inputs mainly with IPFromLiteral, so a parsing fault can show
 * up in them too; look at the parsing test first when many fail together.
 */
#include "net/base/ip_address.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/test/ip_literal_for_test.h"

namespace net {
namespace {

TEST(IPAddressTest, LiteralsParseToCanonicalText) {
  struct Case {
    const char* input;
    const char* text;  // nullptr: the literal is refused.
  } cases[] = {
      {"0.0.0.0", "0.0.0.0"},
      {"192.168.1.1", "192.168.1.1"},
      {"127.0.0.1.", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0X7F.0.0.1", "127.0.0.1"},
      {"1.2.3", "1.2.0.3"},
      {"010.0.0.1", "8.0.0.1"},
      {"00000000000000000000001.2.3.4", "1.2.3.4"},
      {"4294967295", "255.255.255.255"},
      {"127.0.0.1..", nullptr},
      {"1.2.3.4.5", nullptr},
      {"256.1.1.1", nullptr},
      {"1.2.65536", nullptr},
      {"4294967296", nullptr},
      {"1.2.3.04a", nullptr},
      {"08.1.1.1", nullptr},
      {".1.2.3", nullptr},
      {"1..2", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"localhost", nullptr},
      {"1.2.3.4 ", nullptr},
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"0001:0DB8:0:0:0:0:0:0001", "1:db8::1"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
      {"::ffff:1.2.3.4", "::ffff:102:304"},
      {"::ffff:127.0.0.1", "::ffff:7f00:1"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"fe80::1", "fe80::1"},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1::2::3", nullptr},
      {":::1", nullptr},
      {"12345::1", nullptr},
      {"1:2:3:4:5:6:7:8::", nullptr},
      {"::1:2:3:4:5:6:7:8", nullptr},
      {":1:2:3:4:5:6:7", nullptr},
      {"1:2:3:4:5:6:7:", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"::1.2.3.256", nullptr},
      {"1.2.3.4::", nullptr},
      {"::g", nullptr},
      {"[::1]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Start from a non-empty address, so that the check for a refused literal proves the old value
    // was cleared and not merely never set.
    IPAddress address = IPAddress::IPv4Localhost();
    bool parsed = address.AssignFromIPLiteral(c.input);
    EXPECT_EQ(c.text != nullptr, parsed);
    if (parsed) {
      EXPECT_EQ(c.text, address.ToString());
    } else {
      // A caller that ignores the result is left with an empty address, not with the previous one.
      EXPECT_TRUE(address.empty());
    }
  }
}

TEST(IPAddressTest, ConstantsAndSizes) {
  EXPECT_EQ("127.0.0.1", IPAddress::IPv4Localhost().ToString());
  EXPECT_EQ("::1", IPAddress::IPv6Localhost().ToString());
  EXPECT_EQ("0.0.0.0", IPAddress::IPv4AllZeros().ToString());
  EXPECT_EQ("::", IPAddress::IPv6AllZeros().ToString());
  // Comparing with a parsed address checks the bytes themselves, where the lines above check only
  // the text.
  EXPECT_EQ(IPFromLiteral("0.0.0.0"), IPAddress::IPv4AllZeros());
  EXPECT_EQ(IPFromLiteral("::"), IPAddress::IPv6AllZeros());

  IPAddress empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_FALSE(empty.IsZero());
  EXPECT_EQ("", empty.ToString());
  EXPECT_TRUE(IPAddress::IPv4AllZeros().IsZero());
  EXPECT_TRUE(IPAddress::IPv6AllZeros().IsZero());

  // A length other than 4 or 16 belongs to neither family, and such an address prints as nothing.
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  IPAddress odd(eight, 8);
  EXPECT_FALSE(odd.IsValid());
  EXPECT_FALSE(odd.IsIPv4());
  EXPECT_FALSE(odd.IsIPv6());
  EXPECT_EQ("", odd.ToString());
}

TEST(IPAddressTest, Predicates) {
  struct Case {
    const char* literal;
    bool loopback;
    bool link_local;
    bool mapped;
    bool is_public;
  } cases[] = {
      {"127.0.0.1", true, false, false, false},
      {"127.200.1.1", true, false, false, false},
      {"::1", true, false, false, false},
      {"::2", false, false, false, false},
      {"169.254.3.4", false, true, false, false},
      {"::ffff:169.254.1.1", false, true, true, false},
      {"fe80::1", false, true, false, false},
      {"febf::1", false, true, false, false},
      {"fec0::1", false, false, false, false},
      {"8.8.8.8", false, false, false, true},
      {"100.64.0.1", false, false, false, false},
      {"100.128.0.1", false, false, false, true},
      {"172.31.255.255", false, false, false, false},
      {"172.32.0.1", false, false, false, true},
      {"192.0.2.1", false, false, false, false},
      {"198.19.255.255", false, false, false, false},
      {"198.20.0.0", false, false, false, true},
      {"223.255.255.255", false, false, false, true},
      {"224.0.0.1", false, false, false, false},
      {"255.255.255.255", false, false, false, false},
      {"::ffff:8.8.8.8", false, false, true, true},
      {"::ffff:10.0.0.1", false, false, true, false},
      {"fc00::1", false, false, false, false},
      {"ff02::1", false, false, false, true},
      {"2001:db8::1", false, false, false, true},
      {"3fff::1", false, false, false, true},
      {"4000::1", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    IPAddress address = IPFromLiteral(c.literal);
    EXPECT_EQ(c.loopback, address.IsLoopback());
    EXPECT_EQ(c.link_local, address.IsLinkLocal());
    EXPECT_EQ(c.mapped, address.IsIPv4MappedIPv6());
    EXPECT_EQ(c.is_public, address.IsPublic());
  }
  // The empty address is built directly instead of from a row's literal. It counts as public, so
  // IsPublic() alone does not tell a caller that an address is valid.
  EXPECT_TRUE(IPAddress().IsPublic());
  EXPECT_FALSE(IPAddress().IsLoopback());
}

TEST(IPAddressTest, OrderIsBySizeThenBytes) {
  std::vector<IPAddress> sorted = {IPAddress(),
                                   IPFromLiteral("1.2.3.4"),
                                   IPFromLiteral("1.2.3.5"),
                                   IPFromLiteral("200.0.0.0"),
                                   IPFromLiteral("::"),
                                   IPFromLiteral("::1"),
                                   IPFromLiteral("ff::")};
  // Checking each neighbouring pair in both directions shows that the order is strict and that no
  // two neighbours count as equal.
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_TRUE(sorted[i] < sorted[i + 1]) << i;
    EXPECT_FALSE(sorted[i + 1] < sorted[i]) << i;
  }
  // The mapped form has 16 bytes and the plain form 4, so they differ even though they name the
  // same IPv4 address.
  EXPECT_NE(IPFromLiteral("1.2.3.4"), IPFromLiteral("::ffff:1.2.3.4"));
}

// The mapped form is ten zero bytes, two 0xff bytes and then the four IPv4 bytes; the two
// conversions undo each other.
TEST(IPAddressTest, MappedConversions) {
  EXPECT_EQ(IPFromLiteral("::ffff:10.1.2.3"),
            ConvertIPv4ToIPv4MappedIPv6(IPFromLiteral("10.1.2.3")));
  EXPECT_EQ(IPFromLiteral("10.1.2.3"),
            ConvertIPv4MappedIPv6ToIPv4(IPFromLiteral("::ffff:10.1.2.3")));
}

// With 25 bits the top bit of the last byte decides: 200 has it set like 128, 100 does not. A
// plain IPv4 address is compared with a mapped prefix in its 16-byte form, so 104 bits means the
// 96 fixed bits plus 8. A count longer than the address, such as 33 or 129, never matches, and a
// true IPv6 address does not match an IPv4 prefix even at 0 bits.
TEST(IPAddressTest, MatchesPrefix) {
  struct Case {
    const char* address;
    const char* prefix;
    size_t bits;
    bool matches;
  } cases[] = {
      {"10.1.2.3", "10.0.0.0", 8, true},
      {"10.1.2.3", "10.0.0.0", 16, false},
      {"192.168.1.20", "192.168.1.0", 24, true},
      {"192.168.1.200", "192.168.1.128", 25, true},
      {"192.168.1.100", "192.168.1.128", 25, false},
      {"1.2.3.4", "9.9.9.9", 0, true},
      {"1.2.3.4", "1.2.3.4", 32, true},
      {"1.2.3.4", "1.2.3.4", 33, false},
      {"10.1.2.3", "::ffff:10.0.0.0", 104, true},
      {"10.1.2.3", "::ffff:11.0.0.0", 104, false},
      {"::ffff:10.1.2.3", "10.0.0.0", 8, true},
      {"::ffff:11.1.2.3", "10.0.0.0", 8, false},
      {"2001:db8::1", "10.0.0.0", 0, false},
      {"2001:db8::1", "2001:db8::", 32, true},
      {"2001:db9::1", "2001:db8::", 32, false},
      {"2001:db8::1", "2001:db8::", 129, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " in " + c.prefix + "/" +
                 std::to_string(c.bits));
    EXPECT_EQ(c.matches,
              IPAddressMatchesPrefix(IPFromLiteral(c.address),
                                     IPFromLiteral(c.prefix), c.bits));
  }
  // Zero bits match any pair of IPv4 addresses, but an empty address has no family and so matches
  // nothing here.
  EXPECT_FALSE(
      IPAddressMatchesPrefix(IPAddress(), IPFromLiteral("1.2.3.4"), 0));
}

TEST(IPAddressTest, MaskPrefixLengthAndLeadingBits) {
  struct Case {
    const char* mask;
    size_t length;
  } cases[] = {
      {"255.255.255.255", 32},
      {"255.255.255.0", 24},
      {"255.255.254.0", 23},
      {"255.0.255.0", 8},
      {"0.0.0.0", 0},
      {"128.0.0.0", 1},
      {"ffff:ffff:ffff:ffff::", 64},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 128},
      {"::", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.length, MaskPrefixLength(IPFromLiteral(c.mask))) << c.mask;
  }
  EXPECT_EQ(0u, MaskPrefixLength(IPAddress()));
  // The last bytes 4 (100) and 5 (101) differ only in the lowest bit, leaving 31 of 32 in common.
  EXPECT_EQ(31u, LeadingCommonBits(IPFromLiteral("1.2.3.4"),
                                   IPFromLiteral("1.2.3.5")));
  EXPECT_EQ(32u, LeadingCommonBits(IPFromLiteral("1.2.3.4"),
                                   IPFromLiteral("1.2.3.4")));
  EXPECT_EQ(0u, LeadingCommonBits(IPFromLiteral("128.0.0.0"),
                                  IPFromLiteral("0.0.0.0")));
}

TEST(IPAddressTest, AssignCopiesBytes) {
  IPAddressBytes bytes;
  const uint8_t data[] = {10, 0, 0, 1};
  bytes.Assign(data, 4);
  IPAddress address(bytes);
  EXPECT_EQ("10.0.0.1", address.ToString());
  IPAddress copy = address;
  // Writing through the copy must leave the original alone, which shows that each address owns its
  // bytes.
  copy.bytes()[3] = 2;
  EXPECT_EQ("10.0.0.1", address.ToString());
  EXPECT_EQ("10.0.0.2", copy.ToString());
}

}  // namespace
}  // namespace net
