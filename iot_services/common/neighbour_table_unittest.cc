/*
 * Builds neighbour dumps in memory and feeds them to HandleNeighbourBatch, so the parser runs
 * without a socket or the kernel's table. A small builder appends messages to one byte vector, and
 * each case fills that vector through its own function. One loop then compares the result, the
 * request for another batch and the MAC text. The text format of a MAC has a separate test.
 */
#include "iot_services/common/neighbour_table.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "net/test/ip_literal_for_test.h"

namespace ondrel {
namespace {

using net::IPFromLiteral;

// A batch of RTM_NEWNEIGH messages as the kernel sends them.
class NeighbourBatch {
 public:
  void AddNeighbour(const net::IPAddress& address,
                    std::vector<uint8_t> link_layer_address) {
    // The header is written last because nlmsg_len is known only after the attributes are in. The
    // place is kept as an offset, since a later resize may move the storage.
    size_t start = bytes_.size();
    bytes_.resize(start + NLMSG_LENGTH(sizeof(ndmsg)), 0);
    AddAttribute(NDA_DST, address.bytes().data(), address.size());
    // An empty vector leaves NDA_LLADDR out altogether instead of adding an attribute of length
    // zero.
    if (!link_layer_address.empty()) {
      AddAttribute(NDA_LLADDR, link_layer_address.data(),
                   link_layer_address.size());
    }
    nlmsghdr header = {};
    header.nlmsg_len = bytes_.size() - start;
    header.nlmsg_type = RTM_NEWNEIGH;
    std::memcpy(bytes_.data() + start, &header, sizeof(header));
  }

  void AddDone() {
    nlmsghdr header = {};
    header.nlmsg_len = NLMSG_LENGTH(4);
    header.nlmsg_type = NLMSG_DONE;
    size_t start = bytes_.size();
    bytes_.resize(start + header.nlmsg_len, 0);
    std::memcpy(bytes_.data() + start, &header, sizeof(header));
  }

  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void AddAttribute(uint16_t type, const void* data, size_t size) {
    size_t offset = bytes_.size();
    // The attribute keeps its exact length while the buffer grows by the aligned one. Six MAC
    // bytes give a length of 4 + 6 = 10 and take up 12, so the next attribute starts on a
    // four-byte boundary.
    bytes_.resize(offset + RTA_ALIGN(RTA_LENGTH(size)), 0);
    rtattr attr = {static_cast<unsigned short>(RTA_LENGTH(size)), type};
    std::memcpy(bytes_.data() + offset, &attr, sizeof(attr));
    std::memcpy(bytes_.data() + offset + RTA_LENGTH(0), data, size);
  }

  std::vector<uint8_t> bytes_;
};

TEST(NeighbourTableTest, FormatsUpperCaseMac) {
  const uint8_t bytes[6] = {0x00, 0x1a, 0xab, 0xcd, 0xef, 0x09};
  EXPECT_EQ("00:1A:AB:CD:EF:09", FormatMacAddress(bytes));
}

TEST(NeighbourTableTest, Batches) {
  const std::vector<uint8_t> kMac = {2, 0, 0, 0, 0, 0xab};
  struct Case {
    const char* name;
    void (*build)(NeighbourBatch&, const std::vector<uint8_t>&);
    NeighbourLookup result;
    bool more;
  } cases[] = {
      {"found after another neighbour",
       [](NeighbourBatch& b, const std::vector<uint8_t>& mac) {
         b.AddNeighbour(IPFromLiteral("10.0.0.8"), {1, 1, 1, 1, 1, 1});
         b.AddNeighbour(IPFromLiteral("10.0.0.9"), mac);
       },
       NeighbourLookup::kFound, false},
      {"target without a link-layer address",
       [](NeighbourBatch& b, const std::vector<uint8_t>&) {
         b.AddNeighbour(IPFromLiteral("10.0.0.9"), {});
       },
       NeighbourLookup::kNotFound, true},
      {"link-layer address shorter than a MAC",
       [](NeighbourBatch& b, const std::vector<uint8_t>&) {
         b.AddNeighbour(IPFromLiteral("10.0.0.9"), {10, 0, 0, 1});
       },
       NeighbourLookup::kNotFound, true},
      {"end of dump",
       [](NeighbourBatch& b, const std::vector<uint8_t>&) {
         b.AddNeighbour(IPFromLiteral("10.0.0.8"), {1, 1, 1, 1, 1, 1});
         b.AddDone();
       },
       NeighbourLookup::kNotFound, false},
      {"cut message asks for more",
       [](NeighbourBatch& b, const std::vector<uint8_t>& mac) {
         b.AddNeighbour(IPFromLiteral("10.0.0.9"), mac);
         // The IPv4 message is 28 + 8 + 12 = 48 bytes long. Cutting 6 leaves 42, while nlmsg_len
         // still says 48, so the message must not be read as complete.
         b.bytes().resize(b.bytes().size() - 6);
       },
       NeighbourLookup::kNotFound, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NeighbourBatch batch;
    c.build(batch, kMac);
    std::string mac;
    // Starts as false, so the cases that expect true show that the handler set it.
    bool more = false;
    EXPECT_EQ(c.result,
              HandleNeighbourBatch(batch.bytes().data(), batch.bytes().size(),
                                   IPFromLiteral("10.0.0.9"), &mac, &more));
    EXPECT_EQ(c.more, more);
    EXPECT_EQ(c.result == NeighbourLookup::kFound ? "02:00:00:00:00:AB" : "",
              mac);
  }
}

}  // namespace
}  // namespace ondrel
