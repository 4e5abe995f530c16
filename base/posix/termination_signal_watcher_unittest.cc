/*
 * Raises real signals in the test process, under a watcher that lives on the test's own thread.
 * The cases follow a signal to the callback, a second signal during teardown, and a watcher that
 * goes away without one.
 */
#include "base/posix/termination_signal_watcher.h"

#include <signal.h>

#include <optional>

#include "base/run_loop.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The main thread is of type IO because the watcher watches its pipe from there.
class TerminationSignalWatcherTest : public testing::Test {
 protected:
  test::TaskEnvironment task_environment_{
      test::TaskEnvironment::MainThreadType::IO};
};

TEST_F(TerminationSignalWatcherTest, EachSignalReachesTheSequence) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    std::optional<int> heard;
    RunLoop run_loop;
    // The previous round's handler left both signals at their default, so this raise is survived
    // only because each watcher installs its handlers anew.
    TerminationSignalWatcher watcher(BindOnce(
        [](std::optional<int>* heard, RepeatingClosure quit, int signal) {
          *heard = signal;
          quit.Run();
        },
        &heard, run_loop.QuitClosure()));
    ASSERT_EQ(raise(signal_number), 0);
    // The handler only wrote to the pipe: nothing ran yet.
    EXPECT_FALSE(heard);
    run_loop.Run();
    EXPECT_EQ(heard, signal_number);
  }
}

TEST_F(TerminationSignalWatcherTest, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TerminationSignalWatcher watcher(BindOnce([](int) {}));
        raise(SIGTERM);
        // Still in the teardown the first one started.
        raise(SIGINT);
        _exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

TEST_F(TerminationSignalWatcherTest, EarlierHandlingIsRestored) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before = {};
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &before), 0);
  { TerminationSignalWatcher watcher(BindOnce([](int) {})); }
  struct sigaction after = {};
  // One call puts the test process's own handling back and reports what the watcher left.
  ASSERT_EQ(sigaction(SIGTERM, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace base
