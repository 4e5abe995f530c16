// WaitableEvent: a flag threads can wait on.
//
// MANUAL reset: once signalled it stays signalled (every waiter wakes) until
// Reset(). AUTOMATIC reset: Signal() wakes one waiter and the event resets
// as that waiter returns; IsSignaled() also consumes the signal. Waits use
// the real clock, never mock time.

#ifndef BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
#define BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_

#include <condition_variable>
#include <mutex>

#include "base/time/time.h"

namespace base {

class WaitableEvent {
 public:
  enum class ResetPolicy { MANUAL, AUTOMATIC };
  enum class InitialState { SIGNALED, NOT_SIGNALED };

  explicit WaitableEvent(
      ResetPolicy reset_policy = ResetPolicy::MANUAL,
      InitialState initial_state = InitialState::NOT_SIGNALED);
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;
  ~WaitableEvent();

  void Signal();
  void Reset();
  bool IsSignaled();
  void Wait();
  // True if signalled within |wait_delta| (a non-positive delta only polls).
  bool TimedWait(TimeDelta wait_delta);

 private:
  const bool auto_reset_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signaled_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
