/*
 * Runs a delegate's tasks on the calling thread and sleeps on a condition variable when nothing is
 * ready. Each turn runs work, then offers an idle turn, then waits for the next due time or for
 * ScheduleWork() from another thread.
 */
#include "base/message_loop/message_pump_default.h"

#include <chrono>

#include "base/message_loop/message_pump_libevent.h"

namespace base {

std::unique_ptr<MessagePump> MessagePump::Create(MessagePumpType type) {
  if (type == MessagePumpType::IO)
    return std::make_unique<MessagePumpLibevent>();
  return std::make_unique<MessagePumpDefault>();
}

void MessagePumpDefault::Run(Delegate* delegate) {
  for (;;) {
    // Clear before DoWork(): a post made during it sets the flag again and the wait below ends at
    // once. Clearing afterwards would lose that wake-up.
    work_scheduled_.store(false, std::memory_order_release);
    const TimeTicks next = delegate->DoWork();
    if (delegate->ShouldQuit()) return;
    if (next.is_null()) continue;
    if (delegate->DoIdleWork()) continue;
    if (delegate->ShouldQuit()) return;
    const auto scheduled = [this] {
      return work_scheduled_.load(std::memory_order_acquire);
    };
    std::unique_lock<std::mutex> lock(mutex_);
    if (next.is_max()) {
      cv_.wait(lock, scheduled);
    } else {
      const TimeDelta wait = next - TimeTicks::Now();
      if (wait.is_positive()) {
        cv_.wait_for(lock, std::chrono::microseconds(wait.InMicroseconds()),
                     scheduled);
      }
    }
  }
}

void MessagePumpDefault::ScheduleWork() {
  if (work_scheduled_.exchange(true, std::memory_order_acq_rel)) return;
  // Taking the lock orders this with a pump about to wait.
  std::lock_guard<std::mutex> lock(mutex_);
  cv_.notify_one();
}

}  // namespace base
