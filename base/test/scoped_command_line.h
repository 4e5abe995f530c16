// Lets a test change the process command line and restores it afterwards.

#ifndef BASE_TEST_SCOPED_COMMAND_LINE_H_
#define BASE_TEST_SCOPED_COMMAND_LINE_H_

#include <optional>

#include "base/command_line.h"

namespace base::test {

class ScopedCommandLine {
 public:
  // Creates the process command line (with no program) when there is none;
  // on destruction the saved copy comes back, or it is removed again.
  ScopedCommandLine();
  ScopedCommandLine(const ScopedCommandLine&) = delete;
  ScopedCommandLine& operator=(const ScopedCommandLine&) = delete;
  ~ScopedCommandLine();

  // The process command line, free to change.
  CommandLine* GetProcessCommandLine();

 private:
  std::optional<CommandLine> original_;
};

}  // namespace base::test

#endif  // BASE_TEST_SCOPED_COMMAND_LINE_H_
