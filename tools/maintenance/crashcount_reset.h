// Clears the device's crash counter in the flash key-value store.

#ifndef TOOLS_MAINTENANCE_CRASHCOUNT_RESET_H_
#define TOOLS_MAINTENANCE_CRASHCOUNT_RESET_H_

#include <sys/ioctl.h>

namespace ondrel::maintenance {

// Set request of the flash key-value driver.
struct FlashTsSetRequest {
  char key[64];
  char value[2048];
};
static_assert(sizeof(FlashTsSetRequest) == 2112);

inline constexpr unsigned long kFlashTsIoSet = _IOW(0xFE, 0, FlashTsSetRequest);
static_assert(kFlashTsIoSet == 1212218880);

inline constexpr char kFlashTsDevice[] = "/dev/fts";
inline constexpr char kCrashCounterKey[] = "crashcounter.kestrix";

// Issues the set request on |fd|; 0, or -1 with errno set. The device's
// driver is reached only through this, so tests can play it.
using FlashTsSetFunction = int (*)(int fd, FlashTsSetRequest* request);
int IssueFlashTsSet(int fd, FlashTsSetRequest* request);

// Sets the crash counter to the empty value through |device_path|, logging
// the outcome. Returns 0 or the negated error number.
int ResetCrashCounter(const char* device_path, FlashTsSetFunction set);

}  // namespace ondrel::maintenance

#endif  // TOOLS_MAINTENANCE_CRASHCOUNT_RESET_H_
