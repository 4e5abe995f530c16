// Counts in tests the user actions recorded while the tester exists.
//
// When the current thread has a default task runner, the tester makes it
// the action task runner for its lifetime (and restores the earlier one),
// so actions recorded on other threads arrive once that runner runs.

#ifndef BASE_TEST_METRICS_USER_ACTION_TESTER_H_
#define BASE_TEST_METRICS_USER_ACTION_TESTER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/metrics/user_metrics.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace base {

class UserActionTester {
 public:
  UserActionTester();
  UserActionTester(const UserActionTester&) = delete;
  UserActionTester& operator=(const UserActionTester&) = delete;
  ~UserActionTester();

  int GetActionCount(std::string_view user_action) const;
  // The record times of the action, in the order they arrived.
  std::vector<TimeTicks> GetActionTimes(std::string_view user_action) const;
  void ResetCounts();

 private:
  void OnUserAction(const std::string& user_action, TimeTicks action_time);

  std::map<std::string, std::vector<TimeTicks>, std::less<>> times_;
  scoped_refptr<SingleThreadTaskRunner> previous_task_runner_;
  bool set_task_runner_ = false;
  ActionCallback action_callback_;
};

}  // namespace base

#endif  // BASE_TEST_METRICS_USER_ACTION_TESTER_H_
