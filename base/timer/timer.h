// Timers: run a task on the current sequence after a delay.
//
// OneShotTimer: runs its task once. Start() replaces the task and re-arms
//   the full delay from now; Stop() cancels and drops the task. IsRunning()
//   is already false when the task runs, so the task may Start() it again.
// RetainingOneShotTimer: like OneShotTimer but keeps its task: Reset()
//   re-arms the full delay from now, Stop() cancels and keeps the task.
// RepeatingTimer: runs its task every period, the first time one period
//   after Start(). With a period of zero it re-posts itself behind the
//   tasks already queued, so other tasks interleave.
//
// A timer runs on the sequence it was started on (or the runner given to
// SetTaskRunner()); all calls must come from that sequence. Destroying a
// timer cancels it. Timers follow TimeTicks::Now(), so mock time drives
// them in tests.

#ifndef BASE_TIMER_TIMER_H_
#define BASE_TIMER_TIMER_H_

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/sequence_checker.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"

namespace base {

namespace internal {

// The scheduling shared by all timers. A posted wake-up is reused when the
// timer is restarted for a later time: on waking early it waits again for
// the rest, so restarting costs no post.
class TimerBase {
 public:
  TimerBase(const TimerBase&) = delete;
  TimerBase& operator=(const TimerBase&) = delete;
  virtual ~TimerBase();

  bool IsRunning() const { return is_running_; }
  TimeDelta GetCurrentDelay() const { return delay_; }
  TimeTicks desired_run_time() const { return desired_run_time_; }
  // Must be called before the timer is started.
  void SetTaskRunner(scoped_refptr<SequencedTaskRunner> task_runner);
  virtual void Stop();

 protected:
  TimerBase();

  // Arms the timer for |delay_| from now.
  void ScheduleFromNow(const Location& posted_from);
  void AbandonScheduledTask();
  // The timer fired: the subclass runs (and maybe re-arms) its task.
  virtual void RunUserTask() = 0;

  Location posted_from_;
  TimeDelta delay_;
  bool is_running_ = false;

 private:
  void OnScheduledTaskInvoked();
  void PostWakeUp(TimeDelta delay);

  SEQUENCE_CHECKER(sequence_checker_);
  scoped_refptr<SequencedTaskRunner> task_runner_;
  scoped_refptr<SequencedTaskRunner> posted_runner_;
  TimeTicks desired_run_time_;
  TimeTicks scheduled_run_time_;  // Of the posted wake-up; null if none.
  WeakPtrFactory<TimerBase> weak_factory_{this};
};

}  // namespace internal

class OneShotTimer : public internal::TimerBase {
 public:
  OneShotTimer();
  ~OneShotTimer() override;

  void Start(const Location& posted_from, TimeDelta delay, OnceClosure task);
  template <class Receiver>
  void Start(const Location& posted_from, TimeDelta delay, Receiver* receiver,
             void (Receiver::*method)()) {
    Start(posted_from, delay, BindOnce(method, Unretained(receiver)));
  }
  void Stop() override;
  // Runs the task now and stops the timer. It must be running.
  void FireNow();

 private:
  void RunUserTask() override;
  OnceClosure user_task_;
};

namespace internal {

// A timer that keeps its repeating task across runs and stops.
class RetainingTimerBase : public TimerBase {
 public:
  void Start(const Location& posted_from, TimeDelta delay,
             RepeatingClosure task);
  template <class Receiver>
  void Start(const Location& posted_from, TimeDelta delay, Receiver* receiver,
             void (Receiver::*method)()) {
    Start(posted_from, delay, BindRepeating(method, Unretained(receiver)));
  }
  // Re-arms the full delay from now with the kept task.
  void Reset();
  const RepeatingClosure& user_task() const { return user_task_; }

 protected:
  RetainingTimerBase();
  ~RetainingTimerBase() override;

  RepeatingClosure user_task_;
};

}  // namespace internal

class RetainingOneShotTimer : public internal::RetainingTimerBase {
 public:
  RetainingOneShotTimer();
  ~RetainingOneShotTimer() override;

 private:
  void RunUserTask() override;
};

class RepeatingTimer : public internal::RetainingTimerBase {
 public:
  RepeatingTimer();
  ~RepeatingTimer() override;

 private:
  void RunUserTask() override;
};

}  // namespace base

#endif  // BASE_TIMER_TIMER_H_
