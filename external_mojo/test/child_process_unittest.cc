// The helper that runs programs for multi-process tests: its waits report
// how the program ended, and never a failed wait as a clean exit.
#include "external_mojo/test/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace ondrel::test {
namespace {

// Polls until the program has ended; false if it runs on past a generous
// bound.
bool PollUntilEnded(ChildProcess& child) {
  const base::TimeTicks deadline = base::TimeTicks::Now() + base::Seconds(30);
  while (child.IsRunning()) {
    if (base::TimeTicks::Now() >= deadline)
      return false;
    base::PlatformThread::Sleep(base::Milliseconds(10));
  }
  return true;
}

// Both waits report how the program ended, also when IsRunning saw the end
// first; a wait that fails (the program was reaped by someone else) is
// never a clean exit.
TEST(ChildProcessTest, WaitsReportHowTheProgramEnded) {
  enum class Before { kNothing, kPolledUntilEnded, kReapedElsewhere };
  const struct {
    const char* what;
    const char* script;
    Before before;
    int status;
  } kCases[] = {
      {"exits 0", "exit 0", Before::kNothing, 0},
      {"exits 3", "exit 3", Before::kNothing, 3},
      {"killed", "kill -9 $$", Before::kNothing, -1},
      {"exit seen by IsRunning", "exit 3", Before::kPolledUntilEnded, 3},
      {"reaped elsewhere", "exit 0", Before::kReapedElsewhere,
       ChildProcess::kWaitFailed},
  };
  for (bool with_time_out : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message()
                   << c.what << (with_time_out ? ", WaitFor" : ", Wait"));
      ChildProcess child({"/bin/sh", "-c", c.script});
      if (c.before == Before::kPolledUntilEnded) {
        ASSERT_TRUE(PollUntilEnded(child));
      } else if (c.before == Before::kReapedElsewhere) {
        ASSERT_EQ(waitpid(child.pid(), nullptr, 0), child.pid());
      }
      if (with_time_out)
        EXPECT_EQ(child.WaitFor(base::Seconds(30)), c.status);
      else
        EXPECT_EQ(child.Wait(), c.status);
    }
  }
}

}  // namespace
}  // namespace ondrel::test
