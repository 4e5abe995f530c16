/*
 * Keeps a flag under mutex_ and uses cv_ to wake the threads waiting for it. The waits test the
 * flag itself, so a signal sent before a wait begins is not lost. With automatic reset, the call
 * that finds the flag set also clears it under the same mutex, so one signal satisfies one caller.
 */
#include "base/synchronization/waitable_event.h"

#include <chrono>

namespace base {

WaitableEvent::WaitableEvent(ResetPolicy reset_policy,
                             InitialState initial_state)
    : auto_reset_(reset_policy == ResetPolicy::AUTOMATIC),
      signaled_(initial_state == InitialState::SIGNALED) {}

WaitableEvent::~WaitableEvent() = default;

void WaitableEvent::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Signals do not add up: two in a row on an automatic event still release one waiter.
  signaled_ = true;
  if (auto_reset_)
    cv_.notify_one();
  else
    cv_.notify_all();
}

void WaitableEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

bool WaitableEvent::IsSignaled() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool was = signaled_;
  if (auto_reset_) signaled_ = false;
  return was;
}

void WaitableEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return signaled_; });
  if (auto_reset_) signaled_ = false;
}

bool WaitableEvent::TimedWait(TimeDelta wait_delta) {
  if (wait_delta.is_max()) {
    Wait();
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait_delta.is_positive()) {
    cv_.wait_for(lock, std::chrono::microseconds(wait_delta.InMicroseconds()),
                 [this] { return signaled_; });
  }
  // Testing the flag here serves both the timed wait and the poll, which skips the wait
  // altogether.
  if (!signaled_) return false;
  if (auto_reset_) signaled_ = false;
  return true;
}

}  // namespace base
