/*
 * Assigns the first of two MAC addresses to the Wi-Fi interface and the second to a Bluetooth
 * property. RunMacaddrSetup collects the valid lines of the factory file, fills missing places
 * with random addresses and calls the two setters. The all-zero address means invalid throughout:
 * the line parser returns it on failure and both setters refuse it. Setter failures are printed
 * but do not change the exit status.
 */
#include "tools/maintenance/macaddr_setup.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <thread>

#include "base/command_line.h"
#include "base/strings/string_number_conversions.h"
#include "platform/netif/ifc_utils.h"
#include "platform/properties/properties.h"
#include "service_base/factory_path.h"

namespace ondrel::maintenance {
namespace {

constexpr size_t kExpectedAddresses = 2;
// With the default pause of 100 ms, a run of failures takes about five seconds.
constexpr int kWifiAttempts = 50;

bool IsValid(const MacAddress& address) { return address != MacAddress{}; }

// Exactly 12 hexadecimal digits and nothing else; anything else (signs,
// blanks, "0x", a carriage return) gives the invalid address.
MacAddress ParseFactoryLine(const std::string& line) {
  MacAddress address{};
  std::vector<uint8_t> bytes;
  // The length is tested first because HexStringToBytes accepts other even lengths, and more than
  // six bytes would overrun the array when copied. Twelve digits give exactly six.
  if (line.size() != 2 * address.size() ||
      !base::HexStringToBytes(line, &bytes)) {
    return address;
  }
  std::copy(bytes.begin(), bytes.end(), address.begin());
  return address;
}

}  // namespace

void ReadFactoryMacAddresses(const std::string& path,
                             std::vector<MacAddress>* addresses) {
  FILE* file = fopen(path.c_str(), "re");
  if (!file) return;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  // getline allocates the buffer, enlarges it as needed and reuses it for the next line, so one
  // free after the loop is enough.
  while ((length = getline(&line, &capacity, file)) >= 0) {
    std::string text(line, static_cast<size_t>(length));
    // The last line may lack its line break. A carriage return is kept and makes the line invalid.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    MacAddress address = ParseFactoryLine(text);
    if (!IsValid(address)) {
      fprintf(stderr,
              "Invalid MAC address detected: %s, while parsing file: %s\n",
              text.c_str(), path.c_str());
      // A bad line leaves no gap: the next valid address takes its place in the list.
      continue;
    }
    addresses->push_back(address);
  }
  free(line);
  fclose(file);
}

MacAddress GenerateRandomMacAddress() {
  unsigned int seed = static_cast<unsigned int>(time(nullptr));
  FILE* urandom = fopen("/dev/urandom", "re");
  if (!urandom) {
    fprintf(stderr, "Failed to open urandom\n");
  } else {
    uint32_t extra = 0;
    // If nothing can be read, the time alone remains as the seed. Unsigned addition wraps, so a
    // large sum is no error.
    if (fread(&extra, sizeof(extra), 1, urandom) == 1) seed += extra;
    fclose(urandom);
  }
  MacAddress address;
  for (uint8_t& byte : address)
    byte = static_cast<uint8_t>(rand_r(&seed) & 0xff);
  // A random 0x01 becomes 0x00 here and 0x02 below; 0xff becomes 0xfe and stays so. The bit set
  // below also keeps the result from being the all-zero invalid address.
  address[0] &= static_cast<uint8_t>(~0x01);  // Individual, not group.
  address[0] |= 0x02;                         // Locally administered.
  return address;
}

bool SetWifiMacAddress(const std::string& interface, const MacAddress& address,
                       std::chrono::milliseconds retry_pause) {
  if (!IsValid(address)) {
    fprintf(stderr, "Invalid Wifi MAC address given\n");
    return false;
  }
  ifc_init();
  int last_error = 0;
  for (int attempt = 1; attempt <= kWifiAttempts; ++attempt) {
    if (ifc_set_hwaddr(interface.c_str(), address.data()) == 0) {
      printf("Success in setting MAC address for %s in %d attempts.\n",
             interface.c_str(), attempt);
      ifc_close();
      return true;
    }
    // Saved at once, since the sleep and ifc_close may change errno before the message is printed.
    last_error = errno;
    std::this_thread::sleep_for(retry_pause);
  }
  ifc_close();
  fprintf(stderr, "Error setting MAC address for %s, %s after %d attempts.\n",
          interface.c_str(), strerror(last_error), kWifiAttempts);
  return false;
}

int MacAddressToString(const MacAddress& address, char* buffer) {
  // Six pairs of digits and five colons make 17 characters; the terminator is the eighteenth byte.
  return snprintf(buffer, 18, "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx",
                  address[0], address[1], address[2], address[3], address[4],
                  address[5]);
}

bool SetBluetoothMacAddress(const std::string& property,
                            const MacAddress& address) {
  if (!IsValid(address)) {
    fprintf(stderr, "Invalid BT MAC address given\n");
    return false;
  }
  char text[18];
  if (MacAddressToString(address, text) != 17) {
    fprintf(stderr,
            "Failed to convert mac address to its string representation!\n");
    text[0] = '\0';
  }
  if (property_set(property.c_str(), text) != 0) {
    fprintf(stderr, "Failed to set BT MAC address property!\n");
    return false;
  }
  printf("BT MAC address property set successfully!\n");
  return true;
}

int RunMacaddrSetup(int argc, const char* const* argv,
                    std::chrono::milliseconds retry_pause) {
  base::CommandLine command_line(argc, argv);
  if (command_line.HasSwitch("h")) {
    fprintf(stderr, "Usage: %s [-h] [--bt_only]\n", argc > 0 ? argv[0] : "");
    return 0;
  }

  std::vector<MacAddress> addresses;
  ReadFactoryMacAddresses(GetFactoryFilePath(kFactoryMacFileName).value(),
                          &addresses);
  // One address is kept and joined by a random one. With three the message appears too, but
  // nothing is added and the first two are used.
  if (addresses.size() != kExpectedAddresses) {
    fprintf(stderr,
            "Invalid number of mac addresses. Expected %zu. Generating "
            "random mac addresses.\n",
            kExpectedAddresses);
    while (addresses.size() < kExpectedAddresses)
      addresses.push_back(GenerateRandomMacAddress());
  }

  if (!command_line.HasSwitch("bt_only")) {
    char interface[PROPERTY_VALUE_MAX];
    // An unset property reads as empty and takes the error branch; the Bluetooth address is still
    // set afterwards.
    property_get("wifi.interface", interface, "");
    if (interface[0] != '\0')
      SetWifiMacAddress(interface, addresses[0], retry_pause);
    else
      fprintf(stderr, "Error getting wifi interface.");
  }
  SetBluetoothMacAddress(kBluetoothAddressProperty, addresses[1]);
  return 0;
}

}  // namespace ondrel::maintenance
