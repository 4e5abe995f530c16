// One debug command run against a service through the broker.
#ifndef TESTING_DEBUG_COMMAND_DEBUG_COMMAND_CLIENT_H_
#define TESTING_DEBUG_COMMAND_DEBUG_COMMAND_CLIENT_H_

#include <cstdio>
#include <string>
#include <vector>

#include "base/time/time.h"

namespace ondrel {

// How long the service has to answer before the command starts.
inline constexpr base::TimeDelta kReachTimeout =
    base::TimeDelta::FromSeconds(5);

// Prints the command's output (or, for no |words|, the usage text) to
// |out|; returns 0 when it finished, 1 when it failed, timed out or the
// service could not be reached. Runs the current thread's loop meanwhile.
int RunDebugCommand(const std::string& broker_path, const std::string& service,
                    const std::vector<std::string>& words, FILE* out,
                    FILE* err);

}  // namespace ondrel

#endif  // TESTING_DEBUG_COMMAND_DEBUG_COMMAND_CLIENT_H_
