// vitals_check: checks, some minutes after boot, that the device is
// healthy. Arguments are ignored.

#include "tools/maintenance/vitals_check.h"

int main() {
  return ondrel::maintenance::RunVitalsCheck(
      ondrel::maintenance::DeviceVitalsCheckEnvironment());
}
