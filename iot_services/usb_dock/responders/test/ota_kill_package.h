// The packages of the OTA kill test: package N starts with N as 8 decimal
// digits and goes on with bytes that depend on N, so a stored package tells
// which transfer it came from and whether it is whole. Odd packages ask for
// a factory reset.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_OTA_KILL_PACKAGE_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_OTA_KILL_PACKAGE_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace ondrel::test {

inline constexpr size_t kKillPackageSize = 1024 * 1024;
inline constexpr size_t kKillChunkSize = 64 * 1024;

inline std::string KillPackage(uint64_t number) {
  std::string package(kKillPackageSize, '\0');
  std::snprintf(package.data(), 9, "%08llu",
                static_cast<unsigned long long>(number % 100000000));
  for (size_t i = 8; i < package.size(); ++i) {
    package[i] = static_cast<char>((i * 31 + number * 7) & 0xff);
  }
  return package;
}

inline bool KillPackageWantsReset(uint64_t number) { return number % 2 == 1; }

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_OTA_KILL_PACKAGE_H_
