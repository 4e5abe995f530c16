/*
 * Keeps the triggers that watch one object and decides under lock_ which of them are due.
 * CollectLocked() and CancelAllLocked() only gather Firings; Fire() runs the callbacks, which
 * AddTrigger() does after releasing the lock. Arm() reads the state and sets the armed flag under
 * one hold of the lock, so no change made under it can fall between the two.
 */
#include "mojo/core/watchable.h"

#include <algorithm>
#include <utility>

namespace mojo::core {

HandleSignalsState Watchable::GetSignalsState() const {
  std::lock_guard<std::mutex> hold(lock_);
  return StateLocked();
}

void Watchable::AddTrigger(std::shared_ptr<WatchTrigger> trigger) {
  // Called before lock_ is taken: std::mutex is not recursive, and an override may need the lock
  // itself.
  OnWatched();
  std::vector<Firing> firings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A trigger added after closing is never stored, so this CANCELLED is its only firing.
    if (ClosedLocked())
      firings.push_back({trigger, MOJO_RESULT_CANCELLED, StateLocked()});
    else
      triggers_.push_back(std::move(trigger));
  }
  Fire(std::move(firings));
}

void Watchable::RemoveTrigger(const WatchTrigger* trigger) {
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(triggers_, [trigger](const std::shared_ptr<WatchTrigger>& t) {
    return t.get() == trigger;
  });
}

MojoResult Watchable::Arm(WatchTrigger* trigger,
                          MojoResult* ready_result,
                          HandleSignalsState* ready_state) {
  std::lock_guard<std::mutex> hold(lock_);
  HandleSignalsState state = StateLocked();
  MojoResult result = ClosedLocked() ? MOJO_RESULT_CANCELLED
                                     : state.Check(trigger->signals);
  if (result == MOJO_RESULT_SHOULD_WAIT) {
    trigger->armed = true;
    return MOJO_RESULT_OK;
  }
  if (ready_result)
    *ready_result = result;
  if (ready_state)
    *ready_state = state;
  return MOJO_RESULT_FAILED_PRECONDITION;
}

std::shared_ptr<Endpoint> Watchable::ReadOnCurrentThread(
    std::function<void()> stop) {
  return nullptr;
}

void Watchable::ReadOnIOThread() {}

std::vector<Watchable::Firing> Watchable::CollectLocked() {
  std::vector<Firing> firings;
  HandleSignalsState state = StateLocked();
  for (const std::shared_ptr<WatchTrigger>& trigger : triggers_) {
    if (!trigger->armed)
      continue;
    MojoResult result = state.Check(trigger->signals);
    if (result == MOJO_RESULT_SHOULD_WAIT)
      continue;
    // Disarmed here, so one Arm() gives at most one firing even if the state changes again before
    // Fire() runs.
    trigger->armed = false;
    firings.push_back({trigger, result, state});
  }
  return firings;
}

std::vector<Watchable::Firing> Watchable::CancelAllLocked() {
  std::vector<Firing> firings;
  HandleSignalsState state = StateLocked();
  for (std::shared_ptr<WatchTrigger>& trigger : triggers_) {
    trigger->armed = false;
    firings.push_back({std::move(trigger), MOJO_RESULT_CANCELLED, state});
  }
  // The loop moved the pointers out, so the null entries must go before the lock is released.
  triggers_.clear();
  return firings;
}

void Watchable::Fire(std::vector<Firing> firings) {
  for (Firing& firing : firings)
    firing.trigger->fire(firing.result, firing.state);
}

}  // namespace mojo::core
