// A process-wide record of named component states with a short change
// history per component. Every 5 s the whole record is written, as
// pretty-printed JSON, into log buffer 7 of the device logging library,
// replacing what this process wrote there before, so that a crash or state
// dump shows the latest states.

#ifndef STATE_MONITOR_STATE_MONITOR_H_
#define STATE_MONITOR_STATE_MONITOR_H_

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace ondrel {

// "MM-DD hh:mm:ss.mmm (hh:mm UTC)": local time, then the UTC hour and
// minute.
std::string FormatStateTime(base::Time time);

class StateMonitor {
 public:
  // How an update enters the component's history.
  enum HistoryType {
    kNoHistory = 0,
    kNewValue = 1,       // "key: new"
    kOldAndNewValue = 2  // "key: old->new"
  };
  static constexpr size_t kMaxHistoryEntries = 30;

  // Created at the first call (the caller's sequence must have a task
  // runner: the save timer runs on it) and never destroyed.
  static StateMonitor* GetInstance();
  // A monitor of its own, for tests; destroy it on the creating sequence.
  static std::unique_ptr<StateMonitor> CreateForTesting();

  StateMonitor(const StateMonitor&) = delete;
  StateMonitor& operator=(const StateMonitor&) = delete;
  ~StateMonitor();

  // Any thread; updates from one thread apply in their order. |time| is
  // the wall-clock time of the change.
  void UpdateStateInternal(const std::string& component, const std::string& key,
                           const std::string& value, base::Time time,
                           int history_type);

  // On the monitor's sequence: the record as pretty-printed JSON.
  void SerializeState(std::string* out);

  // Rewrites this process's lines of log buffer 7 with the record.
  void SaveToBackend();

 private:
  StateMonitor();

  struct State {
    std::string value;
    base::Time time;
  };

  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  // Keyed by component + "." + key.
  std::map<std::string, State> states_;
  // Oldest first.
  std::map<std::string, std::deque<std::pair<base::Time, std::string>>>
      histories_;
  base::RepeatingTimer save_timer_;
};

}  // namespace ondrel

#endif  // STATE_MONITOR_STATE_MONITOR_H_
