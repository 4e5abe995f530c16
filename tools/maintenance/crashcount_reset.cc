/*
 * Opens the flash key-value device, sends one request that pairs the crash counter's key with a
 * zeroed value, and returns 0 or the negated errno, logging the start and the outcome.
 */
#include "tools/maintenance/crashcount_reset.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/device_log/device_log.h"

namespace ondrel::maintenance {
namespace {

constexpr char kTag[] = "CrashcountReset";
constexpr int kInfo = 4;
constexpr int kError = 6;

}  // namespace

int IssueFlashTsSet(int fd, FlashTsSetRequest* request) {
  return ioctl(fd, kFlashTsIoSet, request);
}

int ResetCrashCounter(const char* device_path, FlashTsSetFunction set) {
  __kestrix_log_print(kInfo, kTag, "crashcount_reset start");
  int fd = open(device_path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Taken before logging, which could change errno.
    int result = -errno;
    __kestrix_log_buf_print(KESTRIX_LOG_ID_SYSTEM, kError, kTag,
                            "crashcount_reset: cant open FTS_DEVICE");
    return result;
  }
  FlashTsSetRequest request;
  // Clears all 2112 bytes, so the value is empty and no leftover stack content reaches the driver
  // behind the key.
  memset(&request, 0, sizeof(request));
  memcpy(request.key, kCrashCounterKey, sizeof(kCrashCounterKey));
  int result = 0;
  if (set(fd, &request) < 0) {
    result = -errno;
    __kestrix_log_buf_print(KESTRIX_LOG_ID_SYSTEM, kError, kTag,
                            "crashcount_reset: FLASH_TS_IO_SET failed %d",
                            result);
  } else {
    __kestrix_log_buf_print(KESTRIX_LOG_ID_SYSTEM, kInfo, kTag,
                            "crashcount_reset: succeed");
  }
  // Both outcomes pass here, so the descriptor is closed once.
  close(fd);
  return result;
}

}  // namespace ondrel::maintenance
