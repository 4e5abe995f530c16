// crashcount_reset: clears the crash counter kept by the flash key-value
// driver. Takes no arguments and refuses any, before touching the device.

#include <stdio.h>

#include "tools/maintenance/crashcount_reset.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    fprintf(stderr, "usage: crashcount_reset (takes no arguments)\n");
    return 2;
  }
  return ondrel::maintenance::ResetCrashCounter(
      ondrel::maintenance::kFlashTsDevice,
      &ondrel::maintenance::IssueFlashTsSet);
}
