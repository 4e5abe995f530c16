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
    const TimeTicks next = delegate->DoWork();
    if (delegate->ShouldQuit()) return;
    if (next.is_null()) continue;
    if (delegate->DoIdleWork()) continue;
    if (delegate->ShouldQuit()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!work_scheduled_) {
      if (next.is_max()) {
        cv_.wait(lock, [this] { return work_scheduled_; });
      } else {
        const TimeDelta wait = next - TimeTicks::Now();
        if (wait.is_positive()) {
          cv_.wait_for(lock, std::chrono::microseconds(wait.InMicroseconds()),
                       [this] { return work_scheduled_; });
        }
      }
    }
    work_scheduled_ = false;
  }
}

void MessagePumpDefault::ScheduleWork() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (work_scheduled_) return;
    work_scheduled_ = true;
  }
  cv_.notify_one();
}

}  // namespace base
