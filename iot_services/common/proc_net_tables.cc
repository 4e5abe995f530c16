/*
 * Reads kernel network tables from text the caller supplies and opens nothing itself. Each reader
 * splits the text into lines and the lines into fields, drops rows that do not qualify, and then
 * keeps the best row or adds up a column. The two route readers note the winner's gateway as a
 * view into the input and convert it only after the scan. The IPv6 reader also relies on the
 * address-family classification at the end.
 */
#include "iot_services/common/proc_net_tables.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "iot_services/common/net_util.h"

namespace ondrel {
namespace {

// Runs of whitespace count as one separator because empty pieces are dropped. The result points
// into |line|, whose text must outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
  return base::SplitStringPiece(line, " \t\n\v\f\r", base::KEEP_WHITESPACE,
                                base::SPLIT_WANT_NONEMPTY);
}

// Hexadecimal text to at most 16 bytes, in text order.
std::optional<std::vector<uint8_t>> HexToAddressBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  // Empty text, an odd number of digits or a non-hexadecimal character makes the conversion fail.
  if (!base::HexStringToBytes(text, &bytes) ||
      bytes.size() > net::IPAddressBytes::kMaxSize) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<DefaultRoute> FindIPv4DefaultRoute(std::string_view route_table,
                                                 bool want_gateway) {
  std::vector<std::string_view> lines = base::SplitStringPiece(
      route_table, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_ALL);
  if (lines.size() < 2) return std::nullopt;
  int best_metric = INT_MAX;
  std::optional<DefaultRoute> best;
  std::string_view best_gateway;
  for (std::string_view line : lines) {
    std::vector<std::string_view> fields = Fields(line);
    int destination;
    int metric;
    // The header row drops out here, since "Destination" is not a number. Destinations are
    // hexadecimal, but a decimal parse is enough to recognise zero: "00000000" gives 0, while
    // "0001A8C0" fails. The strict comparison keeps the first of equal metrics.
    if (fields.size() < 11 || !base::StringToInt(fields[1], &destination) ||
        destination != 0 || !base::StringToInt(fields[6], &metric) ||
        metric >= best_metric) {
      continue;
    }
    best_metric = metric;
    best = DefaultRoute{std::string(fields[0]), net::IPAddress()};
    best_gateway = fields[2];
  }
  if (!best || !want_gateway) return best;
  // For "0101A8C0" the bytes 01 01 A8 C0 are reversed to C0 A8 01 01, which is 192.168.1.1. If the
  // winner's gateway does not convert, the result is nothing; the next best route is not tried.
  std::optional<std::vector<uint8_t>> bytes = HexToAddressBytes(best_gateway);
  if (!bytes) return std::nullopt;
  // The table shows the address in host (little-endian) order.
  std::reverse(bytes->begin(), bytes->end());
  best->gateway = net::IPAddress(*bytes);
  return best;
}

std::optional<DefaultRoute> FindIPv6DefaultRoute(
    std::string_view route_table, const net::NetworkInterfaceList& interfaces,
    bool want_gateway) {
  std::vector<std::string_view> lines = base::SplitStringPiece(
      route_table, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_ALL);
  uint32_t best_metric = UINT32_MAX;
  std::optional<DefaultRoute> best;
  std::string_view best_next_hop;
  for (std::string_view line : lines) {
    std::vector<std::string_view> fields = Fields(line);
    int destination;
    uint32_t metric;
    // The metric is hexadecimal here, so "00000400" is 1024, and ffffffff can never beat the
    // starting value. The interface lookup comes last, so it runs only for rows that pass the
    // other tests.
    if (fields.size() < 10 || !base::StringToInt(fields[0], &destination) ||
        destination != 0 || fields[9] == "lo" ||
        !base::HexStringToUInt(fields[5], &metric) || metric >= best_metric ||
        AddressFamiliesOf(interfaces, std::string(fields[9])) !=
            kInterfaceIPv6Only) {
      continue;
    }
    best_metric = metric;
    best = DefaultRoute{std::string(fields[9]), net::IPAddress()};
    best_next_hop = fields[4];
  }
  if (!best || !want_gateway) return best;
  // The next hop is already in network order, so unlike the IPv4 gateway it is not reversed.
  std::optional<std::vector<uint8_t>> bytes = HexToAddressBytes(best_next_hop);
  if (!bytes) return std::nullopt;
  best->gateway = net::IPAddress(*bytes);
  return best;
}

std::optional<uint64_t> SumReceivedBytes(
    std::string_view device_table,
    const std::function<bool(const std::string&)>& ignore) {
  std::vector<std::string_view> lines = base::SplitStringPiece(
      device_table, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  // The first two lines are headings. Headings alone give nothing, whereas a table listing only
  // "lo" gives 0.
  if (lines.size() <= 2) return std::nullopt;
  uint64_t total = 0;
  for (size_t i = 2; i < lines.size(); ++i) {
    std::vector<std::string_view> fields = Fields(lines[i]);
    // A row is the name, eight receive and eight transmit counters. This check precedes the name
    // filter, so a malformed row fails the whole table even for an ignored interface.
    if (fields.size() != 17 || fields[0].empty()) {
      LOG(ERROR) << "Malformed /proc/net/dev line: " << lines[i];
      return std::nullopt;
    }
    // Drops the colon that ends the name: "eth0:" becomes "eth0".
    std::string name(fields[0].substr(0, fields[0].size() - 1));
    if (name == "lo" || ignore(name)) continue;
    uint64_t received;
    if (!base::StringToUint64(fields[1], &received)) {
      LOG(ERROR) << "Malformed /proc/net/dev line: " << lines[i];
      return std::nullopt;
    }
    total += received;
  }
  return total;
}

int AddressFamiliesOf(const net::NetworkInterfaceList& interfaces,
                      const std::string& name) {
  bool ipv4 = false;
  bool ipv6 = false;
  // An interface with several addresses has several entries, so the scan cannot stop at the first
  // match.
  for (const net::NetworkInterface& interface : interfaces) {
    if (interface.name != name) continue;
    if (interface.address.IsIPv4()) ipv4 = true;
    if (interface.address.IsIPv6() && !interface.address.IsLinkLocal()) {
      ipv6 = true;
    }
  }
  if (ipv4 && ipv6) return kInterfaceDualStack;
  if (ipv4) return kInterfaceIPv4Only;
  if (ipv6) return kInterfaceIPv6Only;
  return kInterfaceNoAddress;
}

}  // namespace ondrel
