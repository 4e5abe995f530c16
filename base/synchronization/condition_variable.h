// ConditionVariable over a base::Lock. Wait() and TimedWait() must be
// called with the lock held; they release it while waiting and hold it
// again on return. Wake-ups may be spurious: wait in a loop on the
// condition. Waits use the real clock, never mock time.

#ifndef BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
#define BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_

#include <condition_variable>

#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

class ConditionVariable {
 public:
  explicit ConditionVariable(Lock* user_lock) : lock_(user_lock) {}
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void Wait();
  void TimedWait(TimeDelta max_time);
  void Signal() { cv_.notify_one(); }
  void Broadcast() { cv_.notify_all(); }

 private:
  Lock* const lock_;
  std::condition_variable cv_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
