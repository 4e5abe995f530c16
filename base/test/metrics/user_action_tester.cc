/*
 * Records each user action's times by name through a global action callback, which is registered
 * for exactly the tester's lifetime.
 */
#include "base/test/metrics/user_action_tester.h"

#include "base/functional/bind.h"

namespace base {

// Unretained is sound because the destructor removes the callback before the object goes away.
UserActionTester::UserActionTester()
    : action_callback_(
          BindRepeating(&UserActionTester::OnUserAction, Unretained(this))) {
  if (SingleThreadTaskRunner::HasCurrentDefault()) {
    previous_task_runner_ = GetRecordActionTaskRunner();
    SetRecordActionTaskRunner(SingleThreadTaskRunner::GetCurrentDefault());
    // Tells the destructor whether to restore; a null saved runner alone could not distinguish
    // that from nothing having been replaced.
    set_task_runner_ = true;
  }
  AddActionCallback(action_callback_);
}

UserActionTester::~UserActionTester() {
  RemoveActionCallback(action_callback_);
  if (set_task_runner_) SetRecordActionTaskRunner(previous_task_runner_);
}

int UserActionTester::GetActionCount(std::string_view user_action) const {
  auto it = times_.find(user_action);
  return it == times_.end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<TimeTicks> UserActionTester::GetActionTimes(
    std::string_view user_action) const {
  auto it = times_.find(user_action);
  return it == times_.end() ? std::vector<TimeTicks>() : it->second;
}

void UserActionTester::ResetCounts() { times_.clear(); }

void UserActionTester::OnUserAction(const std::string& user_action,
                                    TimeTicks action_time) {
  // The first record of an action creates its entry, so lookups treat an absent name as zero.
  times_[user_action].push_back(action_time);
}

}  // namespace base
