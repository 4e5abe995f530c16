// test_dockhost: the daemon's start-up hosting one test service,
// "test_service", for multi-process tests and for trying the broker and
// the debug-command tool by hand.
#include <cstdio>
#include <cstring>

#include "external_mojo/standalone/daemon_main.h"
#include "external_mojo/standalone/start_up.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      printf(
          "Usage: test_dockhost [--quillo-mojo-broker-path=PATH] "
          "[--in-process-broker=true] [daemon switches]\n"
          "Runs the daemon's start-up with one service, \"test_service\"\n"
          "(debug commands: echo WORDS, fail, hang), registered at the\n"
          "broker PATH (default %s), until killed. Takes the daemon's\n"
          "switches; like the daemon, it ignores switches it does not use.\n",
          ondrel::kDefaultBrokerPath);
      return 0;
    }
  }
  return ondrel::DaemonMain(argc, argv);
}
