// Entry point of the daemon.
#include "external_mojo/standalone/daemon_main.h"

int main(int argc, char** argv) { return ondrel::DaemonMain(argc, argv); }
