/*
 * Passes the command line to RunInstaller and exits with its status.
 */
#include "tools/installer/installer.h"

int main(int argc, char** argv) { return installer::RunInstaller(argc, argv); }
