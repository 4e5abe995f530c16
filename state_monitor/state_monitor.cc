/*
 * Keeps the latest value and time of each state, plus a bounded change history per component, and
 * writes both as JSON lines to a log buffer. Updates and saves that arrive on another sequence
 * repost themselves to one sequenced task runner, so the two maps need no lock. The timer started
 * by the constructor ticks on the creating sequence; its save then hops to the runner, serializes
 * the maps and replaces the process's old lines.
 */
#include "state_monitor/state_monitor.h"

#include <unistd.h>

#include "base/functional/bind.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/task/thread_pool.h"
#include "base/values.h"
#include "platform/device_log/device_log.h"

namespace ondrel {
namespace {

constexpr base::TimeDelta kSaveInterval = base::Seconds(5);
constexpr int kLogBuffer = 7;
constexpr int kLogPriority = 6;
constexpr int kJsonMaxDepth = 200;

// The entry has two elements even when the text is empty, so readers can rely on index 0 for the
// text and index 1 for the time.
base::Value::List StateEntry(const std::string& text, base::Time time) {
  base::Value::List entry;
  entry.Append(text);
  entry.Append(FormatStateTime(time));
  return entry;
}

}  // namespace

std::string FormatStateTime(base::Time time) {
  base::Time::Exploded local, utc;
  time.LocalExplode(&local);
  time.UTCExplode(&utc);
  return base::StringPrintf("%02d-%02d %02d:%02d:%02d.%03d (%02d:%02d UTC)",
                            local.month, local.day_of_month, local.hour,
                            local.minute, local.second, local.millisecond,
                            utc.hour, utc.minute);
}

// static
StateMonitor* StateMonitor::GetInstance() {
  // The pointer is never deleted, so no destructor runs at exit under the timer or under posted
  // tasks that hold the raw pointer.
  static StateMonitor* instance = new StateMonitor();
  return instance;
}

// static
std::unique_ptr<StateMonitor> StateMonitor::CreateForTesting() {
  return std::unique_ptr<StateMonitor>(new StateMonitor());
}

StateMonitor::StateMonitor()
    : task_runner_(base::ThreadPool::CreateSequencedTaskRunner({})) {
  states_["_Created"] = State{std::string(), base::Time::Now()};
  // The first save comes one full interval after construction. Unretained holds here because the
  // timer is a member and stops when the monitor is destroyed.
  save_timer_.Start(base::Location("StateMonitor"), kSaveInterval,
                    base::BindRepeating(&StateMonitor::SaveToBackend,
                                        base::Unretained(this)));
}

StateMonitor::~StateMonitor() = default;

void StateMonitor::UpdateStateInternal(const std::string& component,
                                       const std::string& key,
                                       const std::string& value,
                                       base::Time time, int history_type) {
  // The strings are copied into the task, so the caller's references may end at once. The monitor
  // itself is not kept alive and must outlast the task.
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    task_runner_->PostTask(base::Location("UpdateStateInternal"),
                           base::BindOnce(&StateMonitor::UpdateStateInternal,
                                          base::Unretained(this), component,
                                          key, value, time, history_type));
    return;
  }
  const std::string full_key = component + "." + key;
  // A new key starts with an empty value, so a first update to "" counts as no change and adds no
  // history.
  State& state = states_[full_key];
  if (history_type != kNoHistory && state.value != value) {
    std::string entry = key + ": ";
    if (history_type == kOldAndNewValue) entry += state.value + "->";
    entry += value;
    auto& history = histories_[component];
    history.emplace_back(time, std::move(entry));
    while (history.size() > kMaxHistoryEntries) history.pop_front();
  }
  // Done last, because the history entry needs the old value. An equal value still gets the new
  // time.
  state = State{value, time};
}

void StateMonitor::SerializeState(std::string* out) {
  const base::Time now = base::Time::Now();
  states_["_LastUpdated"] = State{std::string(), now};
  states_["_PID"] = State{base::NumberToString(getpid()), now};

  base::Value::Dict record;
  for (const auto& [key, state] : states_) {
    record.Set(key, StateEntry(state.value, state.time));
  }
  for (const auto& [component, history] : histories_) {
    base::Value::Dict entries;
    int position = 0;
    for (const auto& [time, text] : history) {
      // Numbers restart at 01 in each save, with the oldest entry first. Two digits keep the
      // sorted keys in age order: "02" comes before "10".
      entries.Set(base::StringPrintf("%02d", ++position),
                  StateEntry(text, time));
    }
    record.Set(component + "._History", std::move(entries));
  }
  base::JSONWriter::WriteWithOptions(
      record, base::JSONWriter::OPTIONS_PRETTY_PRINT, out, kJsonMaxDepth);
}

void StateMonitor::SaveToBackend() {
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    task_runner_->PostTask(
        base::Location("SaveToBackend"),
        base::BindOnce(&StateMonitor::SaveToBackend, base::Unretained(this)));
    return;
  }
  std::string text;
  SerializeState(&text);
  // The library's results are not looked at: a lost line comes back with
  // the next save.
  __kestrix_log_clear_with_pid(kLogBuffer, getpid());
  // Each JSON line becomes one log record with its indentation kept; joining the records with
  // newlines gives parseable JSON again.
  for (const std::string& line : base::SplitString(
           text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    // Passing the line through "%s" keeps a percent sign in a state value from being read as a
    // format directive.
    __kestrix_log_buf_print(kLogBuffer, kLogPriority, nullptr, "%s",
                            line.c_str());
  }
}

}  // namespace ondrel
