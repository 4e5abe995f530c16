// Work done for task runners by threads that base does not run, such as a
// library's own I/O thread that reads sockets and posts what it read.
//
// A mock-time test environment must not move its clock while such work is
// under way, or a reply sent "at once" would be seen at a later mock time.
// So each such thread registers a check of its input once, and brackets
// the handling of what it found:
//
//   base::OutsideWork::Register(base::BindRepeating(&HasUnhandledInput));
//   ...
//   base::OutsideWork::Begin();  // Before reading anything.
//   ReadAndPost();
//   base::OutsideWork::End();    // After posting what was read.
//
// Outside tests nobody asks; Begin() and End() cost a few atomic operations.

#ifndef BASE_TASK_OUTSIDE_WORK_H_
#define BASE_TASK_OUTSIDE_WORK_H_

#include <cstdint>

#include "base/functional/callback.h"

namespace base {

class OutsideWork {
 public:
  OutsideWork() = delete;

  // Adds |has_unhandled_input| for the rest of the process. It is called
  // on any thread and must be cheap: true while input waits for its thread
  // (a readable socket it watches, say).
  static void Register(RepeatingCallback<bool()> has_unhandled_input);

  // A registered thread starts handling input (before it takes any of it
  // away, so that the work is never invisible) ...
  static void Begin();
  // ... and has handled it, after posting the tasks that came of it.
  static void End();

  // For test environments. True while input waits or is being handled.
  // Looks at input before handling, the order in which work moves.
  static bool AnyPending();
  // Counts the End() calls so far. Bumped before the handling stops
  // counting as pending: a look that finds nothing pending and an
  // unchanged count knows that nothing was handled since the count was
  // last read.
  static uint64_t Generation();
  // Run on the handling thread by every End() (null to stop), after the
  // handling stopped counting as pending. Runs under a lock that this also
  // takes, so once it returns the old closure is never run again.
  static void SetOnEndForTesting(RepeatingClosure on_end);
};

}  // namespace base

#endif  // BASE_TASK_OUTSIDE_WORK_H_
