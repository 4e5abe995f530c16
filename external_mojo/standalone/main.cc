// Entry point of the daemon.
#include <malloc.h>

#include "external_mojo/standalone/daemon_main.h"

int main(int argc, char** argv) {
  // The daemon's threads mostly wait. One malloc arena for all of them
  // spares the idle memory a dozen per-thread arenas hold (about half a
  // megabyte on an 8-core machine); they rarely allocate at the same time.
  mallopt(M_ARENA_MAX, 1);
  return ondrel::DaemonMain(argc, argv);
}
