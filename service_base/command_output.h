// Runs a command and collects what it prints.

#ifndef SERVICE_BASE_COMMAND_OUTPUT_H_
#define SERVICE_BASE_COMMAND_OUTPUT_H_

#include <string>
#include <vector>

namespace ondrel {

// Runs |words| as one command through the shell, each word quoted so that
// none can change what runs, and replaces |output| with its standard
// output. True only when the command ends with status 0. When it cannot be
// started, |output| is left alone and false returned.
bool GetCommandOutput(const std::vector<std::string>& words,
                      std::string* output);

}  // namespace ondrel

#endif  // SERVICE_BASE_COMMAND_OUTPUT_H_
