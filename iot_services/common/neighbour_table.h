// Looks up a neighbour's link-layer (MAC) address in the kernel's neighbour
// table over routing netlink.

#ifndef IOT_SERVICES_COMMON_NEIGHBOUR_TABLE_H_
#define IOT_SERVICES_COMMON_NEIGHBOUR_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/base/ip_address.h"

namespace ondrel {

enum class NeighbourLookup {
  kSocketFailed,  // Nothing was sent.
  kNotFound,
  kFound,
};

// Dumps the neighbour table and writes the MAC of |target| as
// "AA:BB:CC:DD:EE:FF" to |mac|.
NeighbourLookup LookUpNeighbourMac(const net::IPAddress& target,
                                   std::string* mac);

// Walks one batch of netlink messages of a neighbour dump. Returns kFound
// (with |mac| set) or kNotFound when the dump ended; otherwise asks for
// the next batch through |*more|.
NeighbourLookup HandleNeighbourBatch(const uint8_t* buffer, size_t length,
                                     const net::IPAddress& target,
                                     std::string* mac, bool* more);

// Six bytes as upper-case hexadecimal pairs joined by ':'.
std::string FormatMacAddress(const uint8_t bytes[6]);

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_NEIGHBOUR_TABLE_H_
