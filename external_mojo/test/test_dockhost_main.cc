// test_dockhost: the daemon's start-up hosting one test service,
// "test_service", for multi-process tests and for trying the broker and
// the debug-command tool by hand.
#include "external_mojo/standalone/daemon_main.h"

int main(int argc, char** argv) {
  return ondrel::DaemonMain(argc, argv);
}
