// Runs a program as a person would and collects what it printed.

#ifndef TOOLS_MAINTENANCE_TEST_RUN_PROGRAM_H_
#define TOOLS_MAINTENANCE_TEST_RUN_PROGRAM_H_

#include <string>
#include <vector>

namespace ondrel::maintenance {

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // Exit status, or -1 when it did not exit normally.
};

// Runs |argv| (argv[0] is the program path) and waits for it to end.
ProgramResult RunProgram(const std::vector<std::string>& argv);

}  // namespace ondrel::maintenance

#endif  // TOOLS_MAINTENANCE_TEST_RUN_PROGRAM_H_
