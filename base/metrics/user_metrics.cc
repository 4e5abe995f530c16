/*
 * Stamps user actions with the time and passes them to the registered callbacks, directly or
 * through a task runner. Recording goes from RecordComputedAction to DeliverAction, which runs on
 * the current thread or as a posted task. Callbacks and runner share one lock, which is held just
 * to copy or change them, not while posting or calling out.
 */
#include "base/metrics/user_metrics.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/lock.h"

namespace base {
namespace {

struct ActionState {
  Lock lock;
  std::vector<ActionCallback> callbacks;
  scoped_refptr<SingleThreadTaskRunner> task_runner;
};

ActionState& GetState() {
  static ActionState* const state = new ActionState();
  return *state;
}

void DeliverAction(const std::string& action, TimeTicks action_time) {
  std::vector<ActionCallback> callbacks;
  {
    ActionState& state = GetState();
    AutoLock lock(state.lock);
    // Copied at delivery, not at recording: a callback added while the task is queued still gets
    // the action, and one removed by then does not.
    callbacks = state.callbacks;
  }
  // Run outside the lock: a callback may add or remove callbacks.
  for (const ActionCallback& callback : callbacks) {
    callback.Run(action, action_time);
  }
}

}  // namespace

void RecordAction(const UserMetricsAction& action) {
  RecordComputedAction(action.str_);
}

void RecordComputedAction(const std::string& action) {
  const TimeTicks action_time = TimeTicks::Now();
  // Holding a reference keeps the runner alive through the post even if another thread replaces it
  // meanwhile.
  scoped_refptr<SingleThreadTaskRunner> task_runner =
      GetRecordActionTaskRunner();
  if (task_runner && !task_runner->BelongsToCurrentThread()) {
    // The bound task has its own copy of the string, so the caller's may go away.
    task_runner->PostTask(FROM_HERE,
                          BindOnce(&DeliverAction, action, action_time));
    return;
  }
  DeliverAction(action, action_time);
}

void AddActionCallback(const ActionCallback& callback) {
  ActionState& state = GetState();
  AutoLock lock(state.lock);
  state.callbacks.push_back(callback);
}

void RemoveActionCallback(const ActionCallback& callback) {
  ActionState& state = GetState();
  AutoLock lock(state.lock);
  // Removes one match per call, so a callback added twice needs two removals; an unknown one
  // changes nothing.
  auto it = std::find(state.callbacks.begin(), state.callbacks.end(), callback);
  if (it != state.callbacks.end()) state.callbacks.erase(it);
}

void SetRecordActionTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  ActionState& state = GetState();
  AutoLock lock(state.lock);
  state.task_runner = std::move(task_runner);
}

scoped_refptr<SingleThreadTaskRunner> GetRecordActionTaskRunner() {
  ActionState& state = GetState();
  AutoLock lock(state.lock);
  return state.task_runner;
}

}  // namespace base
