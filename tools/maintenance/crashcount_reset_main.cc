// crashcount_reset: clears the crash counter kept by the flash key-value
// driver. Takes no arguments.

#include "tools/maintenance/crashcount_reset.h"

int main() {
  return ondrel::maintenance::ResetCrashCounter(
      ondrel::maintenance::kFlashTsDevice,
      &ondrel::maintenance::IssueFlashTsSet);
}
