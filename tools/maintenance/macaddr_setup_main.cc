// macaddr_setup: sets the Wi-Fi interface's MAC address and hands the
// Bluetooth address to the Bluetooth stack. Always exits with status 0.

#include "tools/maintenance/macaddr_setup.h"

int main(int argc, char** argv) {
  return ondrel::maintenance::RunMacaddrSetup(argc, argv);
}
