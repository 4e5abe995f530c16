// service: a command-line client of the binder service manager.

#include "tools/maintenance/service_tool.h"

int main(int argc, char** argv) {
  return ondrel::maintenance::RunServiceTool(argc, argv);
}
