// Test helper: runs a named function in a fresh child process (this test
// binary started again), handing it one end of a connection.
#ifndef MOJO_TEST_CHILD_PROCESS_H_
#define MOJO_TEST_CHILD_PROCESS_H_

#include <sys/types.h>

#include "mojo/public/cpp/platform/platform_handle.h"

namespace mojo::test {

using ChildMain = int (*)(PlatformChannelEndpoint endpoint);

// Registers |main| under |name|; use at namespace scope through
// MOJO_TEST_CHILD_MAIN.
bool RegisterChildMain(const char* name, ChildMain main);

// Starts the child |name| with |endpoint| as its connection; returns its pid
// or -1.
pid_t SpawnChild(const char* name, PlatformChannelEndpoint endpoint);

// Waits for the child and returns its exit status (-1 if it did not exit
// normally or cannot be waited for).
int WaitForChild(pid_t pid);

// Called from main(): runs the child named on the command line, if any, and
// returns true with its exit code in |exit_code|.
bool MaybeRunChild(int argc, char** argv, int* exit_code);

}  // namespace mojo::test

#define MOJO_TEST_CHILD_MAIN(name)                                        \
  int name##ChildMain(::mojo::PlatformChannelEndpoint endpoint);         \
  static const bool name##_registered =                                   \
      ::mojo::test::RegisterChildMain(#name, &name##ChildMain);           \
  int name##ChildMain(::mojo::PlatformChannelEndpoint endpoint)

#endif  // MOJO_TEST_CHILD_PROCESS_H_
