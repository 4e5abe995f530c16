// Facts about the machine and its kernel.

#ifndef BASE_SYSTEM_SYS_INFO_H_
#define BASE_SYSTEM_SYS_INFO_H_

#include <cstdint>
#include <string>

namespace base {

class SysInfo {
 public:
  // The kernel's name and release (uname), empty when uname fails.
  static std::string OperatingSystemName();
  static std::string OperatingSystemVersion();
  // The machine (uname), with "i386" to "i686" reported as "x86" and
  // "amd64" as "x86_64".
  static std::string OperatingSystemArchitecture();
  // Physical memory in bytes; 0 when unknown.
  static int64_t AmountOfPhysicalMemory();
};

}  // namespace base

#endif  // BASE_SYSTEM_SYS_INFO_H_
