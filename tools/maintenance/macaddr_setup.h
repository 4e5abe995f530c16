// Gives the Wi-Fi interface and the Bluetooth stack their MAC addresses,
// from the factory file or, failing that, made up at random.

#ifndef TOOLS_MAINTENANCE_MACADDR_SETUP_H_
#define TOOLS_MAINTENANCE_MACADDR_SETUP_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace ondrel::maintenance {

// All zero is the invalid address.
using MacAddress = std::array<uint8_t, 6>;

// In the factory partition (service_base/factory_path.h).
inline constexpr char kFactoryMacFileName[] = "mac_addr";
inline constexpr char kBluetoothAddressProperty[] =
    "persist.service.vemtal.bdaddr";

// Appends the valid addresses of |path|, in file order, to |addresses|.
void ReadFactoryMacAddresses(const std::string& path,
                             std::vector<MacAddress>* addresses);

// A random, locally administered, individual address.
MacAddress GenerateRandomMacAddress();

// Sets |address| on |interface|, retrying up to 50 times with
// |retry_pause| after each failure.
bool SetWifiMacAddress(
    const std::string& interface, const MacAddress& address,
    std::chrono::milliseconds retry_pause = std::chrono::milliseconds(100));

// Writes |address| as text into |property|.
bool SetBluetoothMacAddress(const std::string& property,
                            const MacAddress& address);

// "xx:xx:xx:xx:xx:xx" into |buffer| (18 bytes); returns the length.
int MacAddressToString(const MacAddress& address, char* buffer);

// The whole program; always returns 0. Reads the factory partition's
// kFactoryMacFileName.
int RunMacaddrSetup(
    int argc, const char* const* argv,
    std::chrono::milliseconds retry_pause = std::chrono::milliseconds(100));

}  // namespace ondrel::maintenance

#endif  // TOOLS_MAINTENANCE_MACADDR_SETUP_H_
