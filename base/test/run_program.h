// Runs a program as a person would and collects what it printed.

#ifndef BASE_TEST_RUN_PROGRAM_H_
#define BASE_TEST_RUN_PROGRAM_H_

#include <string>
#include <utility>
#include <vector>

namespace base::test {

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // Exit status, or -1 when it did not exit normally.
  // Set when the program was stopped because its output held
  // RunProgramOptions::stop_when_output_holds.
  bool stopped = false;
};

struct RunProgramOptions {
  // Variables set in the program's environment (the rest is inherited).
  std::vector<std::pair<std::string, std::string>> environment;
  // Where it runs; empty: the caller's directory.
  std::string working_directory;
  // For programs that run until killed: once this text appears on standard
  // output or standard error, the program is ended with SIGKILL.
  std::string stop_when_output_holds;
};

// Runs |argv| (argv[0] is the program path) with standard input from
// /dev/null and waits for it to end.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const RunProgramOptions& options = {});

}  // namespace base::test

#endif  // BASE_TEST_RUN_PROGRAM_H_
