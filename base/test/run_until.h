// Runs the current thread's loop until a condition holds, for tests whose
// condition comes true through real I/O (a pipe's peer closing, a call
// taken on another pipe) rather than through a task they can wait for.
//
//   ASSERT_TRUE(base::test::RunUntilWithin([&] { return set.empty(); }));
//
// The condition is checked after every millisecond of loop time (under
// mock time the clock moves by that much each time). After |limit| of real
// (steady) time it gives up and returns false, so that a test fails
// instead of hanging.

#ifndef BASE_TEST_RUN_UNTIL_H_
#define BASE_TEST_RUN_UNTIL_H_

#include <chrono>

#include "base/location.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace base::test {

template <typename Predicate>
bool RunUntilWithin(Predicate done, std::chrono::milliseconds limit =
                                        std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    RunLoop loop;
    OneShotTimer timer;
    timer.Start(FROM_HERE, TimeDelta::FromMilliseconds(1), loop.QuitClosure());
    loop.Run();
  }
  return true;
}

}  // namespace base::test

#endif  // BASE_TEST_RUN_UNTIL_H_
