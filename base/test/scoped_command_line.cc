/*
 * Saves a copy of the process command line, or creates one if there is none, and undoes that on
 * destruction.
 */
#include "base/test/scoped_command_line.h"

namespace base::test {

ScopedCommandLine::ScopedCommandLine() {
  if (CommandLine::InitializedForCurrentProcess()) {
    original_.emplace(*CommandLine::ForCurrentProcess());
  } else {
    const char* const argv[] = {""};
    CommandLine::Init(1, argv);
  }
}

ScopedCommandLine::~ScopedCommandLine() {
  // An empty original_ means the constructor created the command line.
  if (original_)
    *CommandLine::ForCurrentProcess() = *original_;
  else
    CommandLine::Reset();
}

CommandLine* ScopedCommandLine::GetProcessCommandLine() {
  return CommandLine::ForCurrentProcess();
}

}  // namespace base::test
