// The pump of threads that run only tasks and timers: sleeps on a condition
// variable.

#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/message_loop/message_pump.h"

namespace base {

class MessagePumpDefault : public MessagePump {
 public:
  MessagePumpDefault() = default;
  void Run(Delegate* delegate) override;
  void ScheduleWork() override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Set by ScheduleWork(); cleared by the pump before it looks for work,
  // so a post that finds it set needs no wake-up of its own.
  std::atomic<bool> work_scheduled_{false};
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H_
