// User actions: named events ("Media.Play") that the metrics service turns
// into user-action entries of the usage log.
//
// Recording takes the monotonic time at once and delivers (name, time) to
// every registered action callback, in registration order. When an action
// task runner is set, callbacks run only on it: a call from any other
// thread is posted there with its name and time. Without one they run on
// the caller's thread.

#ifndef BASE_METRICS_USER_METRICS_H_
#define BASE_METRICS_USER_METRICS_H_

#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/metrics/user_metrics_action.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace base {

void RecordAction(const UserMetricsAction& action);
void RecordComputedAction(const std::string& action);

using ActionCallback = RepeatingCallback<void(const std::string&, TimeTicks)>;

// Callbacks are compared as callbacks are (copies of one callback are
// equal). A callback removed while an action is being delivered may still
// get that action.
void AddActionCallback(const ActionCallback& callback);
void RemoveActionCallback(const ActionCallback& callback);

// Null goes back to delivering on the caller's thread. An action posted to
// a runner that no longer takes tasks is dropped.
void SetRecordActionTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner);
scoped_refptr<SingleThreadTaskRunner> GetRecordActionTaskRunner();

}  // namespace base

#endif  // BASE_METRICS_USER_METRICS_H_
