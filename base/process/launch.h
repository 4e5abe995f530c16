// Runs another program directly, with an argument vector: no shell sees
// the arguments, so no argument can change what runs.

#ifndef BASE_PROCESS_LAUNCH_H_
#define BASE_PROCESS_LAUNCH_H_

#include <string>
#include <vector>

namespace base {

// Runs the program at the path argv[0] (no PATH search) with |argv| as its
// arguments and waits for it to end. Standard input and standard output
// are /dev/null; standard error and the environment are the caller's.
// Returns false when the program could not be started (|argv| empty,
// missing or not executable); otherwise true, with *exit_code set to its
// exit status, or to -1 when a signal ended it.
bool LaunchProcessAndWait(const std::vector<std::string>& argv,
                          int* exit_code);

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_H_
