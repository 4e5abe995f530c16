// A state monitor of a test's own, saving into a scratch device log, with
// the recorded values read back by key. The test's task environment must
// run the monitor's sequence on the main thread (MAIN_THREAD_ONLY), so
// updates are applied at once.

#ifndef DEVICE_CLOCK_SOURCE_TEST_TEST_STATE_MONITOR_H_
#define DEVICE_CLOCK_SOURCE_TEST_TEST_STATE_MONITOR_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/values.h"
#include "gtest/gtest.h"
#include "state_monitor/state_monitor.h"

namespace ondrel {

class TestStateMonitor {
 public:
  TestStateMonitor() {
    EXPECT_TRUE(log_dir_.CreateUniqueTempDir());
    log_dir_override_.emplace("DEVICE_LOG_DIR", log_dir_.GetPath().value());
    monitor_ = StateMonitor::CreateForTesting();
  }

  StateMonitor* get() { return monitor_.get(); }

  // The value recorded under "component.key", or nothing.
  std::optional<std::string> Value(const std::string& full_key) {
    const base::Value::Dict record = Record();
    const base::Value::List* entry = record.FindList(full_key);
    if (!entry || entry->empty()) return std::nullopt;
    return (*entry)[0].GetString();
  }

  // The component's history entries, oldest first.
  std::vector<std::string> History(const std::string& component) {
    std::vector<std::string> entries;
    base::Value::Dict record = Record();
    const base::Value::Dict* history =
        record.FindDict(component + "._History");
    if (!history) return entries;
    for (const auto& [position, entry] : *history)
      entries.push_back(entry.GetList()[0].GetString());
    return entries;
  }

 private:
  base::Value::Dict Record() {
    std::string json;
    monitor_->SerializeState(&json);
    std::optional<base::Value::Dict> record = base::JSONReader::ReadDict(json);
    EXPECT_TRUE(record) << json;
    return record ? std::move(*record) : base::Value::Dict();
  }

  base::ScopedTempDir log_dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> log_dir_override_;
  std::unique_ptr<StateMonitor> monitor_;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_TEST_TEST_STATE_MONITOR_H_
