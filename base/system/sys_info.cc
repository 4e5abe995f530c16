/*
 * Answers from uname() and sysconf(), asking the system afresh on each call and turning a failure
 * into an empty string or 0.
 */
#include "base/system/sys_info.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace base {
namespace {

bool Uname(struct utsname* info) { return uname(info) == 0; }

}  // namespace

std::string SysInfo::OperatingSystemName() {
  struct utsname info;
  return Uname(&info) ? info.sysname : "";
}

std::string SysInfo::OperatingSystemVersion() {
  struct utsname info;
  return Uname(&info) ? info.release : "";
}

std::string SysInfo::OperatingSystemArchitecture() {
  struct utsname info;
  if (!Uname(&info)) return "";
  const std::string machine = info.machine;
  // The 32-bit names fold into one, so callers have a single string to compare; a name not listed
  // here, such as aarch64, passes through unchanged.
  if (machine == "i386" || machine == "i486" || machine == "i586" ||
      machine == "i686") {
    return "x86";
  }
  if (machine == "amd64") return "x86_64";
  return machine;
}

int64_t SysInfo::AmountOfPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  // Widened before the multiplication: where long has 32 bits, 1048576 pages of 4096 bytes would
  // overflow it.
  return static_cast<int64_t>(pages) * page_size;
}

}  // namespace base
