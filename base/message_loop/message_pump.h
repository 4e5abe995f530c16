// MessagePump: the wait-and-dispatch loop under a task executor.
//
// Run() repeatedly asks its Delegate to do work; when nothing is ready it
// gives the delegate an idle turn and then sleeps until the next delayed
// task is due, ScheduleWork() is called (from any thread), or, for the I/O
// pump, a watched file descriptor becomes ready.

#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_

#include <memory>

#include "base/time/time.h"

namespace base {

enum class MessagePumpType {
  DEFAULT,  // Tasks and timers only.
  IO,       // Also watches file descriptors (libevent).
};

class MessagePump {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Runs at most one ready task. Returns when work is next due: a null
    // TimeTicks if more may be ready now, TimeTicks::Max() if none is
    // pending (or waiting for it must not use the real clock).
    virtual TimeTicks DoWork() = 0;
    // Called when nothing is ready; true if it made work ready.
    virtual bool DoIdleWork() = 0;
    // True once the innermost running loop should return.
    virtual bool ShouldQuit() = 0;
  };

  static std::unique_ptr<MessagePump> Create(MessagePumpType type);

  virtual ~MessagePump() = default;
  // Returns when the delegate says to quit. May nest.
  virtual void Run(Delegate* delegate) = 0;
  // Wakes the pump; any thread.
  virtual void ScheduleWork() = 0;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
