/*
 * Waits on a std::condition_variable with a Lock the caller already holds, lending its mutex to a
 * unique_lock and keeping the debug owner record in step.
 */
#include "base/synchronization/condition_variable.h"

#include <chrono>

namespace base {

void ConditionVariable::Wait() {
  lock_->AssertAcquired();
  // adopt_lock takes over the mutex without locking it again, and release() below gives it up
  // still locked, as the caller expects.
  std::unique_lock<std::mutex> ul(lock_->mutex_, std::adopt_lock);
  lock_->MarkUnowned();
  cv_.wait(ul);
  lock_->MarkOwned();
  ul.release();
}

void ConditionVariable::TimedWait(TimeDelta max_time) {
  lock_->AssertAcquired();
  std::unique_lock<std::mutex> ul(lock_->mutex_, std::adopt_lock);
  lock_->MarkUnowned();
  // A zero or negative max_time skips the wait, so the mutex is not released at all.
  if (max_time.is_positive()) {
    const auto wait =
        max_time.is_max()
            ? std::chrono::microseconds(std::chrono::hours(24 * 365 * 100))
            : std::chrono::microseconds(max_time.InMicroseconds());
    cv_.wait_for(ul, wait);
  }
  lock_->MarkOwned();
  ul.release();
}

}  // namespace base
